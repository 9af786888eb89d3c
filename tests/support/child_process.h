#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace testsupport {

// A program run by a test: its output goes to files, it is killed if the test forgets it.
class ChildProcess final {
public:
    // Starts program with args; extraEnvironment holds NAME=VALUE lines added to the test's own.
    ChildProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
                 const std::vector<std::string>& extraEnvironment = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    void signal(int number) const;
    // The exit status (128 + signal number when killed), or nothing when it did not end in time.
    [[nodiscard]] std::optional<int> wait(std::chrono::milliseconds timeout);
    [[nodiscard]] std::string output() const;  // standard output so far
    [[nodiscard]] std::string errors() const;  // standard error so far
    // Polls standard output until it holds text or the deadline passes.
    [[nodiscard]] bool waitForOutput(const std::string& text, std::chrono::milliseconds timeout);
    // The same for standard error.
    [[nodiscard]] bool waitForErrors(const std::string& text, std::chrono::milliseconds timeout);

private:
    [[nodiscard]] bool waitForText(std::string (ChildProcess::*stream)() const, const std::string& text,
                                   std::chrono::milliseconds timeout);

    pid_t m_pid = -1;
    std::optional<int> m_status;
    TempDir m_dir;  // standard output and error
};

// A loopback TCP port that was free a moment ago, below the range the system gives out by itself, so that
// only a program told this port can take it before the program under test binds it.
[[nodiscard]] int FreeLoopbackPort();

// Runs a program to its end; returns its exit status and standard output.
struct RunResult {
    int status;
    std::string output;
    std::string errors;
};
[[nodiscard]] RunResult Run(const std::filesystem::path& program, const std::vector<std::string>& args,
                            const std::vector<std::string>& extraEnvironment = {},
                            std::chrono::milliseconds timeout = std::chrono::seconds(60));

}  // namespace testsupport
