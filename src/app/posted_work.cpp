#include "app/posted_work.h"

#include <utility>

namespace app {

void PostedWork::post(std::function<void()> work) {
    {
        const std::lock_guard lock(m_lock);
        m_waiting.push_back(std::move(work));
        if (std::exchange(m_wakeUpPending, true)) return;
    }
    // By name: the call's arguments are made inside Qt, so nothing of ours crosses in Qt's event.
    QMetaObject::invokeMethod(this, "runPosted", Qt::QueuedConnection);
}

void PostedWork::runPosted() {
    std::deque<std::function<void()>> work;
    {
        const std::lock_guard lock(m_lock);
        work.swap(m_waiting);
        m_wakeUpPending = false;
    }
    for (auto& item : work) item();
}

}  // namespace app
