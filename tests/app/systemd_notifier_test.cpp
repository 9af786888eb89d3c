/*
 * Tests a notifier that turns load and server events into service-manager messages, handed to a
 * callback instead of a socket. READY=1 must come only after both the first successful load and
 * the server start, in either order. Each later load must be wrapped in RELOADING=1 and READY=1,
 * STOPPING=1 must be sent once and silence all later load events, and WATCHDOG=1 must be sent at
 * half the watchdog interval. The checks read first lines through heads and whole lines through
 * anyHas.
 */
#include "app/systemd_notifier.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using terminal::LoadReport;
using terminal::LoadTrigger;

// The fixed 42 ms duration lets tests match " in 42 ms" in the STATUS text.
LoadReport Load(bool ok, int64_t rows, LoadTrigger trigger = LoadTrigger::Startup, std::string failure = {}) {
    LoadReport report;
    report.ok = ok;
    report.rows = rows;
    report.trigger = trigger;
    report.failure = std::move(failure);
    report.finishedAt = std::chrono::system_clock::now();
    report.duration = std::chrono::milliseconds(42);
    return report;
}

// The first line of each message sent ("READY=1", "STATUS=...", ...).
struct Sent {
    std::vector<std::string> messages;
    // Keeps the text up to the first newline, e.g. "READY=1\nSTATUS=..." gives "READY=1"; a
    // message with no newline is kept whole.
    std::vector<std::string> heads() const {
        std::vector<std::string> out;
        for (const auto& m : messages) out.push_back(m.substr(0, m.find('\n')));
        return out;
    }
    bool anyHas(const std::string& line) const {
        for (const auto& m : messages)
            if (("\n" + m + "\n").find("\n" + line + "\n") != std::string::npos) return true;
        return false;
    }
};

class SystemdNotifierTest : public testing::Test {
protected:
    Sent sent;
    // A zero watchdog interval means no WATCHDOG=1 messages, as the watchdog test shows, so these
    // tests see only state messages.
    app::SystemdNotifier notifier{[this](const std::string& m) { sent.messages.push_back(m); },
                                  std::chrono::microseconds(0)};
};

TEST_F(SystemdNotifierTest, ReadyOnlyOnceTheServerListensAndTheFirstTableIsIn_InEitherOrder) {
    // The first load may end before or after the terminal server starts listening.
    for (const bool loadFirst : {true, false}) {
        sent.messages.clear();
        // A new notifier for each pass keeps the first pass's readiness from carrying over; both
        // share the fixture's sent.
        app::SystemdNotifier n([this](const std::string& m) { sent.messages.push_back(m); },
                               std::chrono::microseconds(0));
        n.loadStarted(LoadTrigger::Startup);
        if (loadFirst) {
            n.loadFinished(Load(true, 10000));
            EXPECT_FALSE(sent.anyHas("READY=1"));
            n.startEnabledChanged(false);
        } else {
            n.startEnabledChanged(false);
            EXPECT_FALSE(sent.anyHas("READY=1"));
            n.loadFinished(Load(true, 10000));
        }
        ASSERT_TRUE(n.ready()) << loadFirst;
        EXPECT_EQ(sent.heads().back(), "READY=1");
        EXPECT_NE(sent.messages.back().find("\nSTATUS=Price table: 10000 rows; last load (start-up) done at "),
                  std::string::npos)
            << sent.messages.back();
        EXPECT_NE(sent.messages.back().find(" in 42 ms"), std::string::npos) << sent.messages.back();
    }
}

TEST_F(SystemdNotifierTest, AFailedFirstLoadIsNotReadyUntilALaterLoadSucceeds) {
    notifier.startEnabledChanged(false);
    notifier.loadStarted(LoadTrigger::Startup);
    // The failure text holds CR LF, to check that a multi-line engine message stays on the one
    // STATUS line.
    notifier.loadFinished(Load(false, 0, LoadTrigger::Startup, "I/O error\r\nfile not found"));
    EXPECT_FALSE(notifier.ready());
    EXPECT_FALSE(sent.anyHas("READY=1"));
    // One STATUS line, the engine's message included; the line breaks do not split it.
    EXPECT_EQ(sent.messages.back().find("STATUS=Price table: 0 rows; last load (start-up) failed at "), 0u);
    // CR and LF each become a space, which gives the two spaces in "error  file".
    EXPECT_NE(sent.messages.back().find(": I/O error  file not found"), std::string::npos) << sent.messages.back();

    // A reload before the service is ready sends no RELOADING=1; the load that succeeds sends
    // READY=1 instead.
    notifier.loadStarted(LoadTrigger::Signal);  // not yet ready: no RELOADING
    notifier.loadFinished(Load(true, 7, LoadTrigger::Signal));
    EXPECT_FALSE(sent.anyHas("RELOADING=1"));
    EXPECT_TRUE(notifier.ready());
    EXPECT_EQ(sent.heads().back(), "READY=1");
}

TEST_F(SystemdNotifierTest, ALaterLoadIsWrappedInReloadingAndReady_FailedOrNot) {
    notifier.startEnabledChanged(false);
    notifier.loadStarted(LoadTrigger::Startup);
    notifier.loadFinished(Load(true, 5));
    for (const bool ok : {true, false}) {
        sent.messages.clear();
        notifier.loadStarted(LoadTrigger::Signal);
        ASSERT_EQ(sent.heads(), std::vector<std::string>{"RELOADING=1"});
        // MONOTONIC_USEC must travel in the same message as RELOADING=1, which the service-manager
        // protocol requires for reloads.
        EXPECT_NE(sent.messages[0].find("\nMONOTONIC_USEC="), std::string::npos);
        EXPECT_NE(sent.messages[0].find("; reloading"), std::string::npos);
        notifier.loadFinished(Load(ok, 5, LoadTrigger::Signal, ok ? "" : "lost connection"));
        // A failed reload keeps the previous table in service: the service is ready again either way.
        EXPECT_EQ(sent.heads(), (std::vector<std::string>{"RELOADING=1", "READY=1"})) << ok;
        EXPECT_NE(sent.messages[1].find(ok ? "(signal) done" : "(signal) failed"), std::string::npos)
            << sent.messages[1];
    }
}

TEST_F(SystemdNotifierTest, StoppingIsSentOnceAndNothingAboutLoadsAfterIt) {
    notifier.startEnabledChanged(false);
    notifier.loadFinished(Load(true, 5));
    notifier.stopping();
    // A second stopping() must send nothing.
    notifier.stopping();
    notifier.loadStarted(LoadTrigger::Signal);
    notifier.loadFinished(Load(true, 5, LoadTrigger::Signal));
    EXPECT_EQ(sent.heads(), (std::vector<std::string>{"READY=1", "STOPPING=1"}));
}

TEST(SystemdNotifierWatchdog, PetsAtHalfTheIntervalAndNotAtAllWithoutOne) {
    std::vector<std::string> sent;
    const auto sink = [&](const std::string& m) { sent.push_back(m); };
    // t0 lies an hour past the clock's epoch, so a first tick does not fall at time zero.
    const auto t0 = app::SystemdNotifier::Clock::time_point{} + std::chrono::hours(1);

    app::SystemdNotifier without(sink, std::chrono::microseconds(0));
    without.tick(t0);
    EXPECT_TRUE(sent.empty());

    app::SystemdNotifier with(sink, std::chrono::seconds(10));
    with.tick(t0);
    // 4999 ms is still under half of 10 s, so only the pet from the first tick has been sent; at
    // exactly 5 s the second one follows.
    with.tick(t0 + std::chrono::milliseconds(4999));
    EXPECT_EQ(sent, std::vector<std::string>{"WATCHDOG=1"});
    with.tick(t0 + std::chrono::seconds(5));
    EXPECT_EQ(sent.size(), 2u);
}

}  // namespace
