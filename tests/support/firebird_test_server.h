#pragma once

#include <sys/types.h>

#include <string>

#include "support/temp_dir.h"

namespace testsupport {

// A private Firebird server for one test process: its own folder (configuration, security database with a
// known SYSDBA password), bound to 127.0.0.1 on a free port, stopped by its process id when destroyed.
// Nothing outside its folder is touched.
class FirebirdTestServer final {
public:
    static constexpr const char* kUser = "SYSDBA";
    static constexpr const char* kPassword = "pelnor-test";

    // Starts the server and waits until it accepts connections (bounded); throws when it does not.
    FirebirdTestServer();
    ~FirebirdTestServer();
    FirebirdTestServer(const FirebirdTestServer&) = delete;
    FirebirdTestServer& operator=(const FirebirdTestServer&) = delete;

    [[nodiscard]] int port() const { return m_port; }
    // The server's process, for what it costs (its CPU time in /proc).
    [[nodiscard]] pid_t pid() const { return m_pid; }
    // A database file in the server's folder.
    [[nodiscard]] std::string filePath(const std::string& name) const;
    // "127.0.0.1/PORT:" followed by the database file in the server's folder.
    [[nodiscard]] std::string remotePath(const std::string& name) const;
    // Ends the server at once, as a crash or a pulled cable would (SIGKILL), and reaps it.
    void kill();
    // Stops the server the way an administrator does (SIGTERM), and reaps it.
    void terminate();
    // Freezes the server (SIGSTOP), as a hung machine would: connections stay open and nothing answers.
    void pause();
    // Lets a frozen server go on (SIGCONT).
    void resume();
    // Starts the stopped server again on the same port and folder, with its databases; throws when it
    // does not listen in time.
    void restart();

private:
    void start(bool samePort = false);
    void stop(int signal);

    TempDir m_dir;
    int m_port = 0;
    pid_t m_pid = -1;
};

}  // namespace testsupport
