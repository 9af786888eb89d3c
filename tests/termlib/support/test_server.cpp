/*
 * Runs a Server on loopback with an OS-chosen port, keeps its log lines under a mutex, and answers
 * its queries from a background thread. eventually polls a condition every millisecond until a
 * deadline, and waitForLog builds on it by rescanning a fresh copy of the log on each poll.
 * TestServer's constructor gives the Server a log callback that writes into m_mutex and m_log.
 * Those members are declared before m_server, so they already exist when the callback is
 * installed. AnsweringLoop's thread starts in its constructor and stops only when the destructor
 * sets the stop flag and joins.
 */
#include "support/test_server.h"

namespace termlib_test {

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    // The condition is tested before the clock, so a condition that is already true returns true
    // even with a zero deadline.
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(1ms);  // polling cadence, bounded by the deadline above
    }
    return true;
}

namespace {

// The config arrives by value and its address, port and log are overwritten, so anything the
// caller set for those three is discarded.
termlib::ServerConfig withDefaults(termlib::ServerConfig config, std::mutex& mutex, std::vector<std::string>& log) {
    config.bindAddress = "127.0.0.1";
    config.port = 0;  // the OS picks, so parallel runs never collide
    // The mutex and log are captured by reference, so the callback is only usable while its
    // TestServer lives; the lock pairs with the one in logLines.
    config.log = [&mutex, &log](std::string_view line) {
        std::lock_guard lock(mutex);
        log.emplace_back(line);
    };
    return config;
}

}  // namespace

TestServer::TestServer(termlib::ServerConfig config) : m_server(withDefaults(std::move(config), m_mutex, m_log)) {
    const auto result = m_server.start();
    // A failed start throws, so no test body runs against a server that is not listening.
    if (!result.ok) throw std::runtime_error("test server did not start: " + result.error);
}

std::vector<std::string> TestServer::logLines() const {
    std::lock_guard lock(m_mutex);
    // Returns a copy, so callers scan it without holding the lock while the server keeps logging.
    return m_log;
}

std::string TestServer::waitForLog(const std::vector<std::string>& parts, std::chrono::milliseconds deadline) const {
    std::string found;
    (void)eventually(
        [&] {
            // Each poll takes a new snapshot, so lines logged after the wait began are seen; the
            // first line in log order that contains every part wins, and with no parts any first
            // line matches.
            for (const auto& line : logLines()) {
                bool all = true;
                for (const auto& part : parts) all = all && line.find(part) != std::string::npos;
                if (all) {
                    found = line;
                    return true;
                }
            }
            return false;
        },
        deadline);
    return found;
}

int32_t TestServer::listed() {
    int32_t count = 0;
    (void)inbox().terminals(count);
    return count;
}

AnsweringLoop::AnsweringLoop(termlib::Server& server, Answerer answerer)
    : m_thread([this, &server, answerer = std::move(answerer)] {
          while (!m_stop.load()) {
              auto query = server.inbox().takeQuery();
              if (!query) {
                  std::this_thread::sleep_for(100us);  // idle poll cadence, not a wait for an event
                  continue;
              }
              const auto [description, price] = answerer(query->code);
              ++m_answered;  // before the send, so a terminal that has its answer sees it counted
              server.sendAnswer(query->terminalId, description, price);
          }
      }) {}

// The stop flag is read only between queries, so join waits for an answer in progress; the Server
// must outlive this object.
AnsweringLoop::~AnsweringLoop() {
    m_stop = true;
    m_thread.join();
}

}  // namespace termlib_test
