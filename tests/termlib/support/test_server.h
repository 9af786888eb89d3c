#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "termlib/server.h"

namespace termlib_test {

using namespace std::chrono_literals;

// Polls the condition until it holds or the deadline passes; true when it held.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds deadline = 5s);

// A Server on 127.0.0.1 port 0 whose log lines are kept for the test to read.
class TestServer final {
public:
    explicit TestServer(termlib::ServerConfig config = {});
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    [[nodiscard]] termlib::Server& server() { return m_server; }
    [[nodiscard]] termlib::Inbox& inbox() { return m_server.inbox(); }
    [[nodiscard]] uint16_t port() const { return m_server.port(); }
    [[nodiscard]] std::vector<std::string> logLines() const;
    // Waits for a log line that holds every one of the parts; returns it, or "" after the deadline.
    [[nodiscard]] std::string waitForLog(const std::vector<std::string>& parts,
                                         std::chrono::milliseconds deadline = 5s) const;
    // Number of terminals listed in the connected-terminals slots.
    [[nodiscard]] int32_t listed();

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_log;
    termlib::Server m_server;
};

// Answers every query at once from its own thread, as a service whose poll loop never waits.
class AnsweringLoop final {
public:
    using Answerer = std::function<std::pair<std::string, std::string>(const std::string& code)>;

    AnsweringLoop(termlib::Server& server, Answerer answerer);
    ~AnsweringLoop();
    AnsweringLoop(const AnsweringLoop&) = delete;
    AnsweringLoop& operator=(const AnsweringLoop&) = delete;

    [[nodiscard]] long answered() const { return m_answered.load(); }

private:
    std::atomic<bool> m_stop{false};
    std::atomic<long> m_answered{0};
    std::thread m_thread;
};

}  // namespace termlib_test
