/*
 * Runs test programs as child processes and picks ports for them. ChildProcess spawns a program
 * with input from /dev/null and with standard output and error written to files in its own
 * TempDir, which output() and errors() reread on each call. wait polls waitpid without blocking
 * and stores the decoded status once the child is reaped. signal and the destructor act only while
 * no status is stored, and the destructor kills and reaps a child that was never waited for. Run
 * chains these steps for a program that must end within a timeout.
 */
#include "child_process.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace testsupport {
namespace {

std::string ReadAll(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A normal exit gives its code; a child ended by a signal gives 128 plus the signal number, so
// SIGKILL (9) becomes 137.
int Decode(int status) {
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

ChildProcess::ChildProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
                           const std::vector<std::string>& extraEnvironment) {
    std::vector<std::string> argStrings{program.string()};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // These pointers stay valid because argStrings is not resized after this loop; the same holds
    // for envStrings below.
    for (auto& a : argStrings) argv.push_back(a.data());
    argv.push_back(nullptr);

    // The extra lines replace the test's own values of the same names.
    std::vector<std::string> envStrings(extraEnvironment.begin(), extraEnvironment.end());
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string_view line(*e);
        // The name keeps its '=', so an extra PATHX=... does not replace PATH=...; a line without
        // '=' gives an empty name, and every extra line starts with an empty name.
        const auto name = line.substr(0, line.find('=') + 1);
        bool replaced = false;
        for (const auto& extra : extraEnvironment) replaced = replaced || extra.starts_with(name);
        if (!replaced) envStrings.emplace_back(line);
    }
    std::vector<char*> envp;
    for (auto& e : envStrings) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // m_dir exists before this body runs; each child gets fresh, truncated out and err files.
    posix_spawn_file_actions_addopen(&actions, 1, (m_dir / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, (m_dir / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // posix_spawn does not search PATH, so program must be a path to the file; it returns an error
    // number rather than setting errno.
    const int rc = posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start " + program.string() + ": " + std::strerror(rc));
}

ChildProcess::~ChildProcess() {
    // A stored status means the child was already reaped, and its pid may now belong to another
    // process.
    if (!m_status) {
        ::kill(m_pid, SIGKILL);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
    }
}

void ChildProcess::signal(int number) const {
    if (!m_status) ::kill(m_pid, number);
}

std::optional<int> ChildProcess::wait(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!m_status) {
        int status = 0;
        const pid_t done = ::waitpid(m_pid, &status, WNOHANG);
        if (done == m_pid) {
            m_status = Decode(status);
            break;
        }
        // The deadline is tested only after one check, so a zero timeout still reaps a child that
        // has already ended.
        if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return m_status;
}

std::string ChildProcess::output() const {
    return ReadAll(m_dir / "out");
}
std::string ChildProcess::errors() const {
    return ReadAll(m_dir / "err");
}

bool ChildProcess::waitForText(std::string (ChildProcess::*stream)() const, const std::string& text,
                               std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while ((this->*stream)().find(text) == std::string::npos) {
        // Gives up early when the child has ended without the text, using a zero-timeout wait as a
        // non-blocking check.
        if (std::chrono::steady_clock::now() > deadline || wait(std::chrono::milliseconds(0))) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

bool ChildProcess::waitForOutput(const std::string& text, std::chrono::milliseconds timeout) {
    return waitForText(&ChildProcess::output, text, timeout);
}

bool ChildProcess::waitForErrors(const std::string& text, std::chrono::milliseconds timeout) {
    return waitForText(&ChildProcess::errors, text, timeout);
}

int FreeLoopbackPort() {
    // The system hands out ports of its local range for port-0 binds and for the source of every outgoing
    // connection: a port from there could be taken by any test's connection before the program binds it.
    int rangeLow = 32768;
    // Only the lower bound of the range is read; if the file cannot be read, 32768 stays.
    std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> rangeLow;
    const int low = 10000;
    // With a lower bound of 32768, ports come from 10000 to 32767; a bound of 11001 or below falls
    // back to 10000 to 30999.
    const int high = rangeLow - 1 > low + 1000 ? rangeLow - 1 : 30999;
    static std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> pick(low, high);
    for (int attempt = 0; attempt < 200; ++attempt) {
        const int port = pick(random);
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(port));
        const bool free = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        if (fd >= 0) ::close(fd);
        if (free) return port;
    }
    throw std::runtime_error("no free loopback port");
}

RunResult Run(const std::filesystem::path& program, const std::vector<std::string>& args,
              const std::vector<std::string>& extraEnvironment, std::chrono::milliseconds timeout) {
    ChildProcess child(program, args, extraEnvironment);
    const auto status = child.wait(timeout);
    // Throwing here destroys child, which kills and reaps the program that is still running.
    if (!status) throw std::runtime_error(program.string() + " did not end in time");
    return {*status, child.output(), child.errors()};
}

}  // namespace testsupport
