#pragma once

#include <QObject>
#include <deque>
#include <functional>
#include <mutex>

namespace app {

// Runs work posted from any thread on the thread this object lives on, in the order posted. The work
// waits in a queue under a lock of our own, so every hand-over between threads is one that a thread
// checker sees; Qt's queued call only wakes the owning thread up. Work still waiting when the object is
// destroyed is dropped.
class PostedWork final : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // From any thread.
    void post(std::function<void()> work);

private slots:
    void runPosted();

private:
    std::mutex m_lock;
    std::deque<std::function<void()>> m_waiting;
    bool m_wakeUpPending = false;
};

}  // namespace app
