/*
 * Tests Activity's bookkeeping: query counts per minute over the last hour, a log capped at 200
 * lines, terminals kept across list refreshes, the states of requests and sends, and load counts.
 * The clock is a lambda that returns the fixture's now, so a test moves time by adding to now.
 * look() copies the terminal list so seen() can find a terminal by id in the copy.
 */
#include "status/activity.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using status::Activity;
using status::ExchangeState;
using status::RecordKind;

// An activity whose clock the test moves.
class ActivityTest : public ::testing::Test {
protected:
    // A whole number of minutes, so adding 1min moves exactly one minute bucket.
    status::TimePoint now = status::TimePoint(std::chrono::minutes(29'000'000));  // on a minute's start
    // Declared after now, which the lambda reads through this on each call.
    Activity activity{[this] { return now; }};

    // On a miss, records a failure and returns a shared empty entry so the test can go on. The
    // returned reference points into terminals and is valid only until the next look().
    const status::TerminalSeen& seen(int32_t id) {
        static status::TerminalSeen none;
        for (const auto& t : terminals)
            if (t.id == id) return t;
        ADD_FAILURE() << "terminal " << id << " not listed";
        return none;
    }
    std::vector<status::TerminalSeen> terminals;
    void look() { terminals = activity.terminals(); }
};

TEST_F(ActivityTest, CountsQueriesPerMinuteOverTheLastHour) {
    activity.queryAnswered(1, "1", true);
    activity.queryAnswered(1, "2", false);
    now += 1min;
    activity.queryAnswered(1, "3", true);
    // Sixty minutes with the current one last: the two queries of the first minute sit at 58, the
    // third at 59.
    auto minutes = activity.perMinute();
    ASSERT_EQ(minutes.size(), 60u);
    EXPECT_EQ(minutes[58].found, 1);
    EXPECT_EQ(minutes[58].notFound, 1);
    EXPECT_EQ(minutes[59].found, 1);
    EXPECT_EQ(minutes[59].minute - minutes[0].minute, 59);

    // Sixty minutes after the start the window covers minutes 1 to 60, so only the second minute's
    // query is shown. The totals found() and notFound() are not limited to the window.
    now += 59min;  // the first minute has left the hour, the second is the oldest shown
    minutes = activity.perMinute();
    int64_t shown = 0;
    for (const auto& m : minutes) shown += m.found + m.notFound;
    EXPECT_EQ(minutes[0].found, 1);
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(activity.found(), 2);
    EXPECT_EQ(activity.notFound(), 1);
}

TEST_F(ActivityTest, KeepsTheLast200LogLines) {
    for (int i = 0; i < 205; ++i) activity.logAppended("line " + std::to_string(i));
    ASSERT_EQ(activity.log().size(), 200u);
    EXPECT_EQ(activity.log().front(), "line 5");
    EXPECT_EQ(activity.log().back(), "line 204");
}

TEST_F(ActivityTest, ATerminalKeepsItsConnectionTimeWhileListed) {
    // Each row is an address and a terminal id separated by a colon.
    activity.terminalsRefreshed({"10.0.0.9:5", "10.0.0.7:6"}, 0);
    const auto since = now;
    now += 3s;
    activity.queryAnswered(6, "789", true);
    activity.queryAnswered(8, "000", false);  // asked before the list showed it
    // Terminal 5 leaves the list, 6 stays with its first connection time, and 8 arrives already
    // holding the query counted before it was listed.
    activity.terminalsRefreshed({"10.0.0.7:6", "10.0.0.8:8"}, 0);
    look();
    ASSERT_EQ(terminals.size(), 2u);
    EXPECT_EQ(seen(6).address, "10.0.0.7");
    EXPECT_EQ(seen(6).connectedSince, since);
    EXPECT_EQ(seen(6).queries, 1);
    EXPECT_EQ(seen(6).lastCode, "789");
    EXPECT_EQ(seen(6).lastQuery, std::optional(now));
    EXPECT_EQ(seen(8).address, "10.0.0.8");
    EXPECT_EQ(seen(8).queries, 1);
    EXPECT_EQ(activity.terminal(5), nullptr);
}

TEST_F(ActivityTest, ExchangesEndAppliedRefusedOrInATimeOut) {
    activity.terminalsRefreshed({"10.0.0.9:5"}, 0);
    // One request and three sends, all waiting until answers arrive.
    activity.requested(5, RecordKind::Network);
    activity.sent(5, RecordKind::Update);
    activity.sent(5, RecordKind::Parameters);
    activity.sent(5, RecordKind::Network);
    look();
    EXPECT_EQ(seen(5).requests[0].state, ExchangeState::Waiting);

    now += 2s;
    terminal::NetworkFields network;
    network.servip = "10.0.0.1";
    // The received network configuration completes the request and is kept on the terminal.
    activity.networkConfigReceived(5, network);
    // A status answer with a nonzero code marks the matching send as refused and keeps the code.
    activity.responseReceived(5, QX_RESP_STATUS, 2);
    activity.responseReceived(5, QX_RESP_PARAM_APPLIED, 0);
    look();
    EXPECT_EQ(seen(5).requests[0].state, ExchangeState::Done);
    EXPECT_EQ(seen(5).network->servip, "10.0.0.1");
    EXPECT_EQ(seen(5).sends[1].state, ExchangeState::Refused);
    EXPECT_EQ(seen(5).sends[1].status, 2);
    EXPECT_EQ(seen(5).sends[2].state, ExchangeState::Done);
    EXPECT_EQ(seen(5).sends[0].state, ExchangeState::Waiting);

    // Two seconds have already passed since the sends, so adding the timeout takes the unanswered
    // send past it; sends already answered keep their state.
    now += Activity::kExchangeTimeout;
    look();
    EXPECT_EQ(seen(5).sends[0].state, ExchangeState::TimedOut);
    EXPECT_EQ(seen(5).sends[2].state, ExchangeState::Done);
    // A late answer still counts.
    activity.responseReceived(5, QX_RESP_CONFIG_APPLIED, 0);
    look();
    EXPECT_EQ(seen(5).sends[0].state, ExchangeState::Done);
}

TEST_F(ActivityTest, CountsLoadsAndRemembersTheLastSuccess) {
    // A successful start-up load at now and a failed console load a minute later.
    terminal::LoadReport ok{true, terminal::LoadTrigger::Startup, 10, now, 5ms, ""};
    activity.loadFinished(ok);
    terminal::LoadReport failed{false, terminal::LoadTrigger::Console, 10, now + 1min, 7ms, "lost"};
    activity.loadFinished(failed);
    EXPECT_EQ(activity.reloadsOk(), 1);
    EXPECT_EQ(activity.reloadsFailed(), 1);
    // The later failure does not move the time of the last success, while lastLoad reports the
    // failed one.
    EXPECT_EQ(activity.lastSuccess(), std::optional(now));
    EXPECT_EQ(activity.lastLoad()->failure, "lost");
}

}  // namespace
