// The simulator against a real server: the pelnor-terminal command line, the load generator and
// the simulated terminal's record handling.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <regex>
#include <sstream>

#include "qx730pel.h"
#include "sim/load_generator.h"
#include "sim/simulated_terminal.h"
#include "sim/terminal_runner.h"
#include "support/test_server.h"

// Passed to posix_spawn so the child inherits this process's environment.
extern char** environ;

namespace {

using namespace termlib;
using namespace termlib::wire;
using namespace termlib_test;

// Exit status and captured streams of one child run; out and err hold whatever was read before the
// streams closed or the deadline ended the wait.
struct ProcessResult {
    int exitCode = -1;  // -1: killed at the deadline
    std::string out;
    std::string err;
};

// Runs pelnor-terminal with the arguments, collecting its output until it exits or the deadline.
ProcessResult runTerminalProgram(const std::vector<std::string>& args, std::chrono::milliseconds deadline = 10s) {
    int outPipe[2], errPipe[2];
    // O_CLOEXEC keeps every pipe end out of the child, and dup2 clears that flag on descriptors 1
    // and 2, so only those stay open in the child.
    if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    // argv[0] is the program path itself, followed by the test's arguments.
    std::vector<std::string> all{PELNOR_TERMINAL};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // data() gives the non-const char* that argv needs; the strings in all must outlive the spawn
    // call.
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, PELNOR_TERMINAL, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    // The parent's write ends are closed first, so each read returns 0 once the child's copies
    // close; that is what ends the loop below before the deadline.
    if (spawned != 0) throw std::runtime_error("spawn failed");

    ProcessResult result;
    // Both pipes are drained together, so a child that fills one pipe cannot stall while the other
    // is being read.
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    // Counts the streams not yet at end of file; a stream is closed on a zero-length read or a
    // read error.
    int open = 2;
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (open > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        // The wait shrinks to the time left; a timeout or a poll error stops collecting with
        // streams still open, which leads to the kill below.
        if (left.count() <= 0 || ::poll(fds, 2, static_cast<int>(left.count())) <= 0) break;
        for (int i = 0; i < 2; ++i) {
            // revents also reports POLLHUP, so a closed writer is picked up here and its read
            // returns 0.
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buffer[4096];
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n <= 0) {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            } else {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            }
        }
    }
    for (auto& fd : fds)
        if (fd.fd >= 0) ::close(fd.fd);
    int status = 0;
    // A stream still open means collection stopped early: the child is killed and reaped, and
    // exitCode stays -1.
    if (open > 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return result;
    }
    ::waitpid(pid, &status, 0);
    // A child ended by a signal also reports -1, the same as one killed at the deadline.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

TEST(PelnorTerminalQuery, PrintsEachAnswerAsUtf8ExactlyAsReceived) {
    TestServer server;
    AnsweringLoop answering(server.server(), [](const std::string& code) {
        // The literal is split so the hex escape ends before the letters that follow, which are
        // themselves hex digits.
        return std::make_pair(code == "7" ? std::string("P\xE3o de a\xE7\xFA"
                                                        "car ")
                                          : std::string("Produto Inexistente"),
                              std::string("R$         1,99  "));
    });
    // Two codes in one run; each is printed as its own line, in order, and code 8 gets the
    // fallback description.
    const auto r =
        runTerminalProgram({"query", "--host", "127.0.0.1", "--port", std::to_string(server.port()), "7", "8"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // Each line is code, tab, description, tab, price, with the bytes above 0x7F in their two-byte
    // UTF-8 form and every trailing and padding space kept.
    EXPECT_EQ(r.out,
              "7\tP\xC3\xA3o de a\xC3\xA7\xC3\xBA"
              "car \tR$         1,99  \n"
              "8\tProduto Inexistente\tR$         1,99  \n");
}

TEST(PelnorTerminalQuery, FailsClearlyWhenNoAnswerComesInTime) {
    TestServer server;  // nobody polls, so nothing is answered
    // A fractional --timeout keeps the run short; the failure must leave stdout empty and name the
    // code on stderr.
    const auto r = runTerminalProgram(
        {"query", "--host", "127.0.0.1", "--port", std::to_string(server.port()), "--timeout", "0.3", "789"});
    EXPECT_NE(r.exitCode, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("no answer to 789"), std::string::npos) << r.err;
}

// The server is started only to obtain a port and is destroyed before the run, so nothing listens
// there when the program connects.
TEST(PelnorTerminalQuery, FailsClearlyWhenItCannotConnect) {
    uint16_t port = 0;
    {
        TestServer gone;
        port = gone.port();
    }
    const auto r = runTerminalProgram({"query", "--host", "127.0.0.1", "--port", std::to_string(port), "789"});
    EXPECT_NE(r.exitCode, 0);
    EXPECT_NE(r.err.find("cannot connect to 127.0.0.1:" + std::to_string(port)), std::string::npos) << r.err;
}

TEST(PelnorTerminalLoad, PrintsTheSummaryLine) {
    TestServer server;
    AnsweringLoop answering(server.server(),
                            [](const std::string&) { return std::make_pair(std::string("d"), std::string("p")); });
    const auto r = runTerminalProgram({"load", "--host", "127.0.0.1", "--port", std::to_string(server.port()),
                                       "--terminals", "4", "--queries", "50"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The whole of stdout must be exactly one summary line, with all 50 queries spread over 4
    // terminals answered.
    EXPECT_TRUE(
        std::regex_match(r.out, std::regex(R"(answered 50 lost 0 p50 [0-9.]+ ms p99 [0-9.]+ ms max [0-9.]+ ms\n)")))
        << r.out;
}

TEST(PelnorTerminal, RejectsABadCommandLineWithUsage) {
    // A non-numeric --port is rejected before any connection is tried; exit code 2 marks a
    // command-line error.
    const auto r = runTerminalProgram({"query", "--port", "abc", "1"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("--port must be a number"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("usage:"), std::string::npos);
}

TEST(PelnorTerminal, HelpAndVersionGoToStandardOutput) {
    // Help, whether global or for one command, prints the query usage first on stdout and writes
    // nothing to stderr.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--help"}, {"query", "--help"}}) {
        const auto r = runTerminalProgram(args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        // rfind from position 0 is a prefix test, matching only at the very start.
        EXPECT_EQ(r.out.rfind("usage: pelnor-terminal query --host H --port P", 0), 0u) << r.out;
        EXPECT_EQ(r.err, "");
    }
    const auto r = runTerminalProgram({"--version"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The version output must be the program name, a two-part dotted number and a newline, nothing
    // more.
    EXPECT_TRUE(std::regex_match(r.out, std::regex("pelnor-terminal [0-9]+\\.[0-9]+\n"))) << r.out;
}

TEST(PelnorTerminal, BadCommandLinesEndWithUsageAndTwo) {
    const std::vector<std::vector<std::string>> cases = {
        {},                                  // no command
        {"scan", "1"},                       // no such command
        {"query", "--port"},                 // an option without its value
        {"query", "--colour", "red", "1"},   // no such option
        {"run", "--timeout", "3"},           // an option of another command
        {"query", "--host", "127.0.0.1"},    // no code
        {"query", "-5"},                     // a code that looks like an option, without "--"
        {"load", "--terminals", "0"},        // out of range
        {"query", "--timeout", "0,5", "1"},  // not a number here
    };
    // Every case must fail the same way: exit 2, nothing on stdout, and stderr starting with the
    // program-name prefix and holding the usage text.
    for (const auto& args : cases) {
        // The argument list is printed with any failure, since all the cases share one test.
        SCOPED_TRACE(::testing::PrintToString(args));
        const auto r = runTerminalProgram(args);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.rfind("pelnor-terminal: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find("usage:"), std::string::npos) << r.err;
    }
}

// After "--" every argument is a code; the bytes of a code reach the server unchanged.
TEST(PelnorTerminalQuery, CodesAfterTheEndOfTheOptionsAreSentAsTheyAre) {
    TestServer server;
    AnsweringLoop answering(server.server(),
                            [](const std::string& code) { return std::make_pair(code, std::string("p")); });
    // After "--" both "-5" and "--port" are codes; since the answerer echoes the code as the
    // description, the first column shows each code as sent and the second its UTF-8 form.
    const auto r = runTerminalProgram(
        {"query", "--host", "127.0.0.1", "--port", std::to_string(server.port()), "--", "-5", "--port", "A\xC7"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "-5\t-5\tp\n--port\t--port\tp\nA\xC7\tA\xC3\x87\tp\n");
}

// The documented form with the one option that takes no value, anywhere among the others.
TEST(PelnorTerminalLoad, BurstIsAFlagWithoutValue) {
    TestServer server;
    AnsweringLoop answering(server.server(),
                            [](const std::string&) { return std::make_pair(std::string("d"), std::string("p")); });
    // --burst sits between --host and --port; if it took a value it would swallow --port and leave
    // the port number stray.
    const auto r = runTerminalProgram({"load", "--host", "127.0.0.1", "--burst", "--port",
                                       std::to_string(server.port()), "--terminals", "3", "--queries", "6"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out.rfind("answered 6 lost 0 ", 0), 0u) << r.out;
}

TEST(LoadGenerator, SpreadsTheQueriesAndCountsTheLostOnes) {
    TestServer server;
    {
        AnsweringLoop answering(server.server(),
                                [](const std::string&) { return std::make_pair(std::string("d"), std::string("p")); });
        sim::LoadOptions options;
        options.port = server.port();
        options.terminals = 7;
        options.queries = 100;
        // 100 queries do not divide evenly over 7 terminals, yet every one must be answered
        // exactly once, as the loop's own counter confirms.
        options.codes = {"1", "2"};
        const auto summary = sim::RunLoad(options);
        EXPECT_EQ(summary.answered, 100);
        EXPECT_EQ(summary.lost, 0);
        EXPECT_LE(summary.p50Ms, summary.p99Ms);
        EXPECT_LE(summary.p99Ms, summary.maxMs);
        EXPECT_EQ(answering.answered(), 100);
    }
    sim::LoadOptions unanswered;
    unanswered.port = server.port();
    unanswered.terminals = 3;
    unanswered.queries = 9;
    // Keeps the run short while all 9 unanswered queries are waited out and counted as lost.
    unanswered.timeout = 200ms;
    const auto summary = sim::RunLoad(unanswered);
    EXPECT_EQ(summary.answered, 0);
    EXPECT_EQ(summary.lost, 9);
}

TEST(LoadGenerator, PacedTerminalsStayConnectedPastTheIdleTimeout) {
    // Keep-alives go out every 300 ms against a 600 ms idle time-out: room for a busy machine's delays,
    // while each terminal still waits 1 s (or more, when slots slip) between its queries.
    termlib::ServerConfig config;
    config.idleTimeout = 600ms;
    TestServer server(config);
    AnsweringLoop answering(server.server(),
                            [](const std::string&) { return std::make_pair(std::string("d"), std::string("p")); });
    sim::LoadOptions options;
    options.port = server.port();
    options.terminals = 2;
    options.queries = 6;
    options.ratePerSecond = 2;  // two terminals share the slots: each waits 1 s for its next one
    const auto summary = sim::RunLoad(options);
    EXPECT_EQ(summary.answered, 6);
    EXPECT_EQ(summary.lost, 0);
    // Any log line holding "sent nothing" fails the test, because the keep-alives should have kept
    // both terminals from going idle.
    for (const auto& line : server.logLines()) EXPECT_EQ(line.find("sent nothing"), std::string::npos) << line;
}

// A simulated terminal running on its own thread against the server, as `pelnor-terminal run` does.
class SimulatedTerminalRun : public ::testing::Test {
protected:
    // The runner gets the stop flag and event stream by reference; once the server lists exactly
    // one terminal, its id is taken from the first slot.
    void SetUp() override {
        m_thread =
            std::thread([this] { sim::RunTerminal("127.0.0.1", server.port(), "CAIXA 7", m_events, m_stop, 20ms); });
        // A fatal failure here skips the test body, but TearDown still runs and joins the thread.
        ASSERT_TRUE(eventually([&] { return server.listed() == 1; }));
        int32_t count = 0;
        m_id = server.inbox().terminals(count)[0].id;
    }
    // Safe to call after a test already stopped the runner, since the join is guarded by joinable.
    void TearDown() override { (void)stopAndTakeEvents(); }
    // The runner's event lines, readable once its thread has ended.
    std::string stopAndTakeEvents() {
        // The stream is read only after the join, when the runner thread no longer writes to it.
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
        return m_events.str();
    }

    // Built with the fixture, so it is already listening when SetUp starts the runner against its
    // port.
    TestServer server;
    int32_t m_id = 0;
    std::atomic<bool> m_stop{false};
    std::ostringstream m_events;
    std::thread m_thread;
};

TEST_F(SimulatedTerminalRun, SendsItsRecordsWhenAsked) {
    // The terminal answers the request with its current record; the size check below bounds the
    // memcpy into the wire struct.
    server.server().requestRecord(m_id, RecordKind::UpdConfig);
    std::optional<RecordItem> item;
    ASSERT_TRUE(eventually([&] { return (item = server.inbox().takeRecord(RecordKind::UpdConfig)).has_value(); }));
    stupdconfig record{};
    ASSERT_EQ(item->bytes.size(), sizeof record);
    std::memcpy(&record, item->bytes.data(), sizeof record);
    EXPECT_EQ(record.tcid, m_id);
    EXPECT_STREQ(record.tcname, "CAIXA 7");
    EXPECT_STREQ(record.gateway, "192.168.0.1");
    const std::string events = stopAndTakeEvents();
    EXPECT_NE(
        events.find("connected to 127.0.0.1:" + std::to_string(server.port()) + " as terminal " + std::to_string(m_id)),
        std::string::npos)
        << events;
    EXPECT_NE(events.find("request stupdconfig: sent gateway=192.168.0.1 "), std::string::npos) << events;
}

// One record case: the kind to send, whether to break the first text's NUL, and the response codes
// expected, in order.
struct Applied {
    const char* name;
    RecordKind kind;
    bool withoutNul;
    std::vector<int32_t> codes;
};

// Names the case in test listings (and so in ctest's test names).
void PrintTo(const Applied& c, std::ostream* os) {
    *os << c.name;
}

class SimulatedTerminalApplies : public SimulatedTerminalRun, public ::testing::WithParamInterface<Applied> {};

TEST_P(SimulatedTerminalApplies, AnswersEachRecordWithItsResponseCode) {
    const Applied& c = GetParam();
    // The record is all zeros except the terminal id in its first 4 bytes, in host byte order, and
    // a 1 in byte 4.
    std::string bytes(RecordSize(c.kind), '\0');
    std::memcpy(bytes.data(), &m_id, 4);
    bytes[4] = 1;
    // The fill starts at byte 4, so it overwrites the 1 as well.
    if (c.withoutNul) std::memset(bytes.data() + 4, 'x', 22);  // the first text field loses its NUL
    server.server().sendRecord(c.kind, bytes);

    std::vector<int32_t> codes;
    // Responses are drained on every poll until at least the expected number arrive; any extras
    // taken in the same drain fail the comparison.
    ASSERT_TRUE(eventually([&] {
        while (auto r = server.inbox().takeResponse()) codes.push_back(r->code);
        return codes.size() >= c.codes.size();
    }));
    EXPECT_EQ(codes, c.codes);

    // An applied record is what the terminal sends when asked next.
    server.server().requestRecord(m_id, c.kind);
    std::optional<RecordItem> item;
    ASSERT_TRUE(eventually([&] { return (item = server.inbox().takeRecord(c.kind)).has_value(); }));
    // A refused record leaves the terminal's own record in place, so what comes back differs from
    // what was sent; an applied one comes back unchanged.
    EXPECT_EQ(item->bytes == bytes, !c.withoutNul);
    const std::string events = stopAndTakeEvents();
    // A refused record's event names 390, then a slash and the last expected code; an applied one
    // names the single code.
    const std::string expected =
        c.withoutNul ? "refused, a text without its NUL, response 390/" : ": applied, response ";
    EXPECT_NE(events.find("received " + std::string(RecordName(c.kind))), std::string::npos) << events;
    EXPECT_NE(events.find(expected + std::to_string(c.codes.back())), std::string::npos) << events;
}

// The refused cases expect 390 followed by a second code that differs between UpdConfig and
// Config.
const Applied kApplied[] = {
    {"Param", RecordKind::Param, false, {386}},
    {"UpdConfig", RecordKind::UpdConfig, false, {388}},
    {"Config", RecordKind::Config, false, {392}},
    {"UpdConfigWithoutNul", RecordKind::UpdConfig, true, {390, 2}},
    {"ConfigWithoutNul", RecordKind::Config, true, {390, 3}},
};

// Each case's name becomes the parameter suffix of its test name, so the names must be unique and
// alphanumeric.
INSTANTIATE_TEST_SUITE_P(Records, SimulatedTerminalApplies, ::testing::ValuesIn(kApplied),
                         [](const auto& info) { return std::string(info.param.name); });

// The terminal's own records as it prints them: every field of the record by its name, in the record's
// order; a text up to its NUL or its field's end, numbers and flag bytes in decimal.
TEST(SimulatedTerminalDescribes, EachRecordFieldByField) {
    // The terminal name holds a byte above 0x7F, and the description shows it in UTF-8 form; each
    // record's defaults are described field by field.
    sim::SimulatedTerminal terminal("Caixa \xC9");
    EXPECT_EQ(sim::DescribeRecord(RecordKind::Param, terminal.record(RecordKind::Param)), "dynamicip=0 findserver=1");
    EXPECT_EQ(sim::DescribeRecord(RecordKind::UpdConfig, terminal.record(RecordKind::UpdConfig)),
              "gateway=192.168.0.1 nameserver=192.168.0.1 tcname=Caixa \u00C9 updserver=ftp://192.168.0.10/pelnor "
              "updusr=pelnor updpass=pelnor");
    EXPECT_EQ(sim::DescribeRecord(RecordKind::Config, terminal.record(RecordKind::Config)),
              "servip=192.168.0.10 cliip=192.168.0.20 netmask=255.255.255.0 text1=Mensagem1 text2=Consulte o Preco "
              "text3=Mensagem2 text4=Consulte o Preco timeexi=5");

    // The first field is not printed, so the 9 never appears; only the two values after it do.
    stparam param{9, 2, 0};
    EXPECT_EQ(sim::DescribeRecord(RecordKind::Param, std::string(reinterpret_cast<const char*>(&param), sizeof param)),
              "dynamicip=2 findserver=0");
    stconfig config{};
    std::memset(config.text4, 'z', sizeof config.text4);  // no NUL: the text ends at the field's end
    // The highest byte value must print as 255, not as a negative number.
    config.timeexi = 255;
    const std::string described =
        sim::DescribeRecord(RecordKind::Config, std::string(reinterpret_cast<const char*>(&config), sizeof config));
    // text4 filled to the end of its 22 bytes prints as exactly 22 characters, followed directly
    // by the next field.
    EXPECT_NE(described.find(" text4=" + std::string(22, 'z') + " timeexi=255"), std::string::npos) << described;
}

}  // namespace
