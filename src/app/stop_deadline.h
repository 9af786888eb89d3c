#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace app {

// Bounds how long a program may take to end once asked to. Ending waits for the price table's load and
// the database's connections; a database server that does not answer (hung, stopped, a cable pulled)
// would hold the program past any supervisor's patience. Armed when the stop begins; if the program is
// still ending when the time is up, `expire` runs on a thread of its own and is expected not to return.
class StopDeadline final {
public:
    StopDeadline() = default;
    ~StopDeadline();  // disarms: the program ended in time
    StopDeadline(const StopDeadline&) = delete;
    StopDeadline& operator=(const StopDeadline&) = delete;

    void arm(std::chrono::milliseconds grace, std::function<void()> expire);

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_ended = false;
    std::thread m_thread;
};

// Long enough for a load to notice its cancel and for the connections to close; short beside systemd's
// 90 s before it kills.
inline constexpr std::chrono::milliseconds kStopGrace{5000};

// What a program does when its deadline passes: says so on standard error, writes out what its streams
// hold, and ends with `status` without running destructors, which would wait for the database again.
[[noreturn]] void EndNowAfterStopDeadline(const char* program, std::chrono::milliseconds grace, int status);

}  // namespace app
