#include "support/firebird_test_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "support/child_process.h"

extern char** environ;

namespace testsupport {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const fs::path kFirebirdHome = "/usr/lib/x86_64-linux-gnu/firebird/3.0";
const char* const kServerProgram = "/usr/sbin/firebird";

// Whether the process itself listens on the loopback port. A connection attempt could instead reach
// another program that took the port between our probe and the server's bind (tests run side by side).
bool listensOn(pid_t pid, int port) {
    std::set<std::string> sockets;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        const std::string target = fs::read_symlink(entry.path(), error).string();
        if (!error && target.starts_with("socket:[") && target.ends_with("]"))
            sockets.insert(target.substr(8, target.size() - 9));
    }
    char local[32];
    std::snprintf(local, sizeof local, "0100007F:%04X", static_cast<unsigned>(port));
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);  // the heading
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, localAddress, remoteAddress, state, queues, timer, retransmits, uid, timeout, inode;
        fields >> slot >> localAddress >> remoteAddress >> state >> queues >> timer >> retransmits >> uid >> timeout >>
            inode;
        const bool listening = state == "0A";
        if (listening && localAddress == local && sockets.count(inode) != 0) return true;
    }
    return false;
}

// FIREBIRD names the folder; FIREBIRD_LOCK keeps the engine's lock and shared-memory files in it too, not in
// the /tmp/firebird that every Firebird process of the machine shares, so that a killed server leaves nothing
// behind that the folder's removal does not take away.
std::vector<char*> environmentWith(std::vector<std::string>& storage, const std::string& firebird) {
    storage.clear();
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string_view entry(*e);
        if (!entry.starts_with("FIREBIRD=") && !entry.starts_with("FIREBIRD_LOCK=")) storage.emplace_back(entry);
    }
    storage.push_back("FIREBIRD=" + firebird);
    storage.push_back("FIREBIRD_LOCK=" + (fs::path(firebird) / "lock").string());
    std::vector<char*> result;
    for (std::string& s : storage) result.push_back(s.data());
    result.push_back(nullptr);
    return result;
}

pid_t spawn(const std::vector<std::string>& args, const std::string& firebird, const fs::path& input,
            const fs::path& log) {
    std::vector<std::string> storage;
    std::vector<char*> env = environmentWith(storage, firebird);
    std::vector<std::string> argsCopy = args;
    std::vector<char*> argv;
    for (std::string& a : argsCopy) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, input.empty() ? "/dev/null" : input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Its own process group, so a terminal's Ctrl-C reaches the test, which then stops the server itself.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    pid_t pid = -1;
    const int error = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (error != 0) throw std::runtime_error("cannot start " + args[0]);
    return pid;
}

std::string readAll(const fs::path& file) {
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

FirebirdTestServer::FirebirdTestServer() {
    for (const char* name : {"plugins", "lib", "UDF", "firebird.msg"})
        fs::create_symlink(kFirebirdHome / name, m_dir / name);
    fs::copy_file(kFirebirdHome / "plugins.conf", m_dir / "plugins.conf");
    // A linked intl folder leaves the server without its character sets (WIN1252 "not installed"); a copy works.
    fs::copy(kFirebirdHome / "intl", m_dir / "intl", fs::copy_options::recursive);
    fs::create_directory(m_dir / "lock");
    const fs::path security = m_dir / "security3.fdb";
    m_dir.write("databases.conf", "security.db = " + security.string() + "\n{\n\tRemoteAccess = false\n}\n");
    const fs::path script =
        m_dir.write("security.sql", "create database '" + security.string() + "';\ncreate user " + std::string(kUser) +
                                        " password '" + kPassword + "';\ncommit;\nquit;\n");
    // The security database is made by the embedded engine of isql-fb running with our folder's settings.
    m_dir.write("firebird.conf", "SecurityDatabase = " + security.string() + "\n");
    const pid_t isql =
        spawn({"/usr/bin/isql-fb", "-q", "-user", kUser}, m_dir.path().string(), script, m_dir / "isql.log");
    int status = 0;
    ::waitpid(isql, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !fs::exists(security))
        throw std::runtime_error("cannot create the test server's security database: " + readAll(m_dir / "isql.log"));

    std::string lastLog;
    for (int attempt = 0; attempt < 3; ++attempt) {
        try {
            start();
            return;
        } catch (const std::runtime_error& error) {
            lastLog = error.what();
        }
    }
    throw std::runtime_error(lastLog);
}

// Killed, not stopped: on SIGTERM the server now and then goes on waiting in its main loop until the deadline,
// and nothing of a test's server is kept.
FirebirdTestServer::~FirebirdTestServer() {
    stop(SIGKILL);
}

void FirebirdTestServer::start(bool samePort) {
    if (!samePort) m_port = FreeLoopbackPort();
    // The port comes from the configuration: "-p" would listen on every interface.
    m_dir.write("firebird.conf",
                "RemoteServicePort = " + std::to_string(m_port) +
                    "\nRemoteBindAddress = 127.0.0.1\nSecurityDatabase = " + (m_dir / "security3.fdb").string() + "\n");
    m_pid = spawn({kServerProgram}, m_dir.path().string(), {}, m_dir / "server.log");
    const auto deadline = Clock::now() + std::chrono::seconds(15);
    while (Clock::now() < deadline) {
        if (listensOn(m_pid, m_port)) return;
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            throw std::runtime_error("the test Firebird server ended at start: " + readAll(m_dir / "server.log"));
        }
        ::poll(nullptr, 0, 10);  // readiness poll: nothing to wait on but the port itself
    }
    stop(SIGKILL);
    throw std::runtime_error("the test Firebird server did not listen on port " + std::to_string(m_port));
}

void FirebirdTestServer::pause() {
    if (m_pid > 0) ::kill(m_pid, SIGSTOP);
}

void FirebirdTestServer::resume() {
    if (m_pid > 0) ::kill(m_pid, SIGCONT);
}

void FirebirdTestServer::stop(int signal) {
    if (m_pid <= 0) return;
    ::kill(m_pid, signal);
    ::kill(m_pid, SIGCONT);  // a frozen server takes its signal only once it runs
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    int status = 0;
    while (::waitpid(m_pid, &status, WNOHANG) == 0) {
        if (Clock::now() > deadline) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, &status, 0);
            break;
        }
        ::poll(nullptr, 0, 10);
    }
    m_pid = -1;
}

void FirebirdTestServer::kill() {
    stop(SIGKILL);
}

void FirebirdTestServer::terminate() {
    stop(SIGTERM);
}

void FirebirdTestServer::restart() {
    stop(SIGKILL);
    // The port of the server that just ended may take a moment to be free again.
    std::string lastLog;
    for (int attempt = 0; attempt < 5; ++attempt) {
        try {
            start(true);
            return;
        } catch (const std::runtime_error& error) {
            lastLog = error.what();
        }
    }
    throw std::runtime_error(lastLog);
}

std::string FirebirdTestServer::filePath(const std::string& name) const {
    return (m_dir / name).string();
}

std::string FirebirdTestServer::remotePath(const std::string& name) const {
    return "127.0.0.1/" + std::to_string(m_port) + ":" + filePath(name);
}

}  // namespace testsupport
