/*
 * Runs a one-shot timer on its own thread. The destructor sets m_ended under the lock, wakes the
 * waiting thread and joins it, so a callback that has not started by then never runs.
 */
#include "app/stop_deadline.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace app {

StopDeadline::~StopDeadline() {
    {
        const std::lock_guard<std::mutex> hold(m_lock);
        m_ended = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable()) m_thread.join();
}

void StopDeadline::arm(std::chrono::milliseconds grace, std::function<void()> expire) {
    // Only the first call arms the timer; any later call is ignored along with its grace and
    // callback.
    if (m_thread.joinable()) return;
    m_thread = std::thread([this, grace, expire = std::move(expire)] {
        std::unique_lock<std::mutex> hold(m_lock);
        if (m_changed.wait_for(hold, grace, [this] { return m_ended; })) return;
        hold.unlock();
        expire();
    });
}

void EndNowAfterStopDeadline(const char* program, std::chrono::milliseconds grace, int status) {
    // The seconds are truncated: the 5000 ms grace prints as "5 s".
    const std::string line = std::string(program) + ": still ending " + std::to_string(grace.count() / 1000) +
                             " s after the stop (the database does not answer); ending without waiting for it\n";
    std::fputs(line.c_str(), stderr);
    std::fflush(nullptr);
    std::_Exit(status);
}

}  // namespace app
