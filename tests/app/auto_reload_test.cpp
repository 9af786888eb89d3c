// The reload coordinator on its own: the [RELOAD] settings, the timed reload, and the pacing of reloads
// for events that come from a private Firebird server.
#include "app/auto_reload.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "common/ini_file.h"
#include "database/statement.h"
#include "database/transaction.h"
#include "support/firebird_test_server.h"
#include "support/test_database.h"

namespace {

using namespace std::chrono_literals;
using app::AutoReload;
using app::ReloadSettings;
using terminal::LoadTrigger;
using testsupport::FirebirdTestServer;

TEST(ReloadSettingsTest, ValuesAndTheirDefaults) {
    struct Case {
        std::string ini;
        std::string event;
        std::chrono::milliseconds interval;
        std::chrono::milliseconds settle;
        std::vector<std::string> problems;  // a part of each problem's text, in order
        // A stream of events that never pauses reloads after 60 s, or after the settle when longer.
        std::chrono::milliseconds longestWait = 60s;
        // The new day's reload: on where other automatic reloads are, unless said otherwise.
        bool newDay = false;
    };
    const std::vector<Case> cases{
        {"", "", 0ms, 2s, {}},
        {"[OTHER]\nEvent=x\n", "", 0ms, 2s, {}},
        {"[reload]\nevent = pelnor_prices\nINTERVAL=600\nSettle=5\n", "pelnor_prices", 600s, 5s, {}, 60s, true},
        {"[RELOAD]\nEvent=pelnor_prices\nNewDay=0\n", "pelnor_prices", 0ms, 2s, {}, 60s, false},
        {"[RELOAD]\nNewDay=1\n", "", 0ms, 2s, {}, 60s, true},
        {"[RELOAD]\nInterval=600\nNewDay=yes\n", "", 600s, 2s, {"NewDay=\"yes\" is not 0 or 1; using 1"}, 60s, true},
        {"[RELOAD]\nNewDay=2\n", "", 0ms, 2s, {"NewDay=\"2\" is not 0 or 1; using 0"}},
        {"[RELOAD]\nInterval=10\nSettle=0\n", "", 10s, 0s, {}, 60s, true},
        {"[RELOAD]\nInterval=86400\nSettle=3600\n", "", 86400s, 3600s, {}, 3600s, true},
        {"[RELOAD]\nSettle=60\n", "", 0ms, 60s, {}, 60s},
        {"[RELOAD]\nSettle=61\n", "", 0ms, 61s, {}, 61s},
        {"[RELOAD]\nInterval=0\nSettle=\nEvent=\n", "", 0ms, 2s, {}},
        // The last occurrence counts, of a key and of a section.
        {"[RELOAD]\nInterval=5\nInterval=20\n[RELOAD]\nSettle=3\n", "", 0ms, 3s, {}},
        // Below the shortest: the shortest, said so, not "none".
        {"[RELOAD]\nInterval=9\n",
         "",
         10s,
         2s,
         {"Interval=\"9\" is below the shortest interval, 10 seconds; using 10"},
         60s,
         true},
        {"[RELOAD]\nInterval=1\n", "", 10s, 2s, {"Interval=\"1\""}, 60s, true},
        {"[RELOAD]\nInterval=86401\n", "", 0ms, 2s, {"Interval=\"86401\""}},
        {"[RELOAD]\nInterval=-10\n", "", 0ms, 2s, {"Interval=\"-10\""}},
        {"[RELOAD]\nInterval=1e3\n", "", 0ms, 2s, {"Interval=\"1e3\""}},
        {"[RELOAD]\nInterval=60 s\n", "", 0ms, 2s, {"Interval=\"60 s\""}},
        {"[RELOAD]\nSettle=2.5\n", "", 0ms, 2500ms, {}},
        {"[RELOAD]\nSettle=0.25\n", "", 0ms, 250ms, {}},
        {"[RELOAD]\nSettle=1.2345\n", "", 0ms, 2s, {"Settle=\"1.2345\""}},
        {"[RELOAD]\nSettle=3600.5\n", "", 0ms, 2s, {"Settle=\"3600.5\""}},
        {"[RELOAD]\nSettle=.5\n", "", 0ms, 2s, {"Settle=\".5\""}},
        {"[RELOAD]\nSettle=1.\n", "", 0ms, 2s, {"Settle=\"1.\""}},
        {"[RELOAD]\nSettle=3601\n", "", 0ms, 2s, {"Settle=\"3601\""}},
        {"[RELOAD]\nSettle=99999999999999999999\n", "", 0ms, 2s, {"Settle=\"99999999999999999999\""}},
        // A comment after the value is part of the value: the rule of every settings file here.
        {"[RELOAD]\nEvent=pelnor_prices ; the event\nInterval=0 ; none\n",
         "",
         0ms,
         2s,
         {"Event=\"pelnor_prices ; the event\" is not an event name", "Interval=\"0 ; none\""}},
        {"[RELOAD]\nEvent=price\x01s\n", "", 0ms, 2s, {"Event="}},
        {"[RELOAD]\nEvent=" + std::string(128, 'e') + "\n", "", 0ms, 2s, {"Event="}},
        {"[RELOAD]\nEvent=" + std::string(127, 'e') + "\n", std::string(127, 'e'), 0ms, 2s, {}, 60s, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ini);
        const auto read = app::ParseReloadSettings(common::IniFile::parse(c.ini));
        EXPECT_EQ(read.settings.event, c.event);
        EXPECT_EQ(read.settings.interval, c.interval);
        EXPECT_EQ(read.settings.settle, c.settle);
        EXPECT_EQ(read.settings.longestWait, c.longestWait);
        EXPECT_EQ(read.settings.newDay, c.newDay);
        ASSERT_EQ(read.problems.size(), c.problems.size());
        for (size_t i = 0; i < c.problems.size(); ++i) {
            EXPECT_NE(read.problems[i].find(c.problems[i]), std::string::npos) << read.problems[i];
            EXPECT_EQ(read.problems[i].rfind("pelnor.ini: [RELOAD] ", 0), 0u) << read.problems[i];
        }
    }
}

TEST(ReloadSettingsTest, NoFileReloadsNothing) {
    const auto read = app::ReadReloadSettings("/nonexistent-pelnor-home");
    EXPECT_TRUE(read.problems.empty());
    EXPECT_TRUE(read.settings.event.empty());
    EXPECT_EQ(read.settings.interval, 0ms);
}

// The reloads the coordinator asks for and the lines it logs.
struct Recorder {
    std::vector<LoadTrigger> reloads;
    std::vector<std::string> log;
    AutoReload::Reload reload() {
        return [this](LoadTrigger trigger) { reloads.push_back(trigger); };
    }
    AutoReload::Log logger() {
        return [this](const std::string& line, terminal::LogPriority) { log.push_back(line); };
    }
};

// Runs the event loop until the condition holds or the patience ends.
bool RunUntil(const std::function<bool()>& condition, std::chrono::milliseconds patience = 30s) {
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > patience.count()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

TEST(AutoReloadTest, TimedReloadsComeEveryInterval) {
    Recorder recorder;
    ReloadSettings settings;
    settings.interval = 50ms;
    AutoReload reload(settings, recorder.reload(), recorder.logger());
    reload.start(database::ConnectionOptions{});
    ASSERT_TRUE(RunUntil([&] { return recorder.reloads.size() >= 3; }));
    for (const LoadTrigger trigger : recorder.reloads) EXPECT_EQ(trigger, LoadTrigger::Timer);
    EXPECT_EQ(recorder.log.size(), 1u);
}

TEST(AutoReloadTest, WithoutSettingsNothingHappens) {
    Recorder recorder;
    {
        AutoReload reload(ReloadSettings{}, recorder.reload(), recorder.logger());
        reload.start(database::ConnectionOptions{});
        QCoreApplication::processEvents();
    }
    EXPECT_TRUE(recorder.reloads.empty());
    EXPECT_TRUE(recorder.log.empty());
}

class AutoReloadEvents : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string path = server.remotePath("events.fdb");
        (void)testsupport::CreateShopDatabase(path, FirebirdTestServer::kPassword);
        login = database::ConnectionOptions::fromSqlConnectionParams(
            testsupport::ConnectionParams(path, FirebirdTestServer::kPassword));
        poster = database::Attachment::attach(path, login.attachmentBlock());
    }

    void post() {
        database::Transaction transaction = database::Transaction::start(poster, login.transactionBlock());
        {
            database::Statement block(poster, transaction, "execute block as begin post_event 'prices'; end",
                                      login.dialect);
            block.execute();
        }
        transaction.commit();
    }

    FirebirdTestServer server;
    database::ConnectionOptions login;
    database::Attachment poster;
};

// Events in a burst give one reload after the quiet; a stream that never pauses still gets its reload
// after the longest wait.
TEST_F(AutoReloadEvents, ABurstGivesOneReloadAndAStreamIsNotHeldBackForever) {
    Recorder recorder;
    ReloadSettings settings;
    settings.event = "prices";
    settings.settle = 2s;
    settings.longestWait = 60s;
    {
        AutoReload reload(settings, recorder.reload(), recorder.logger());
        reload.start(login);
        ASSERT_TRUE(RunUntil([&] { return recorder.log.size() == 1; }));
        EXPECT_EQ(recorder.log[0], "Database events: listening for \"prices\"");

        for (int i = 0; i < 20; ++i) post();
        ASSERT_TRUE(RunUntil([&] { return !recorder.reloads.empty(); }));
        EXPECT_EQ(recorder.reloads, std::vector<LoadTrigger>{LoadTrigger::DatabaseEvent});
        // Every announcement of the burst is in that one reload's line, none left for another.
        ASSERT_TRUE(RunUntil([&] { return recorder.log.size() == 2; }));
        EXPECT_EQ(recorder.log[1], "Database event \"prices\" (20 announced): reloading the price table");
    }

    // A settle far longer than the stream: the longest wait ends it.
    recorder.reloads.clear();
    settings.settle = 60s;
    settings.longestWait = 500ms;
    AutoReload reload(settings, recorder.reload(), recorder.logger());
    reload.start(login);
    ASSERT_TRUE(RunUntil([&] { return recorder.log.size() == 3; }));
    ASSERT_TRUE(RunUntil([&] {
        post();
        return !recorder.reloads.empty();
    }));
    EXPECT_EQ(recorder.reloads, std::vector<LoadTrigger>{LoadTrigger::DatabaseEvent});
}

// The settle wait starts again with every announcement: a stream whose pauses are all shorter than the
// settle reloads once, after it has stopped, not every settle while it goes on.
TEST_F(AutoReloadEvents, EveryAnnouncementStartsTheSettleWaitAgain) {
    Recorder recorder;
    ReloadSettings settings;
    settings.event = "prices";
    settings.settle = 3s;  // far above the gaps between commits, even on a loaded machine
    settings.longestWait = 60s;
    AutoReload reload(settings, recorder.reload(), recorder.logger());
    reload.start(login);
    ASSERT_TRUE(RunUntil([&] { return recorder.log.size() == 1; }));

    // One commit every 250 ms for twice the settle, the event loop running between them.
    QElapsedTimer stream;
    stream.start();
    int posted = 0;
    while (stream.elapsed() < 2 * settings.settle.count()) {
        post();
        ++posted;
        (void)RunUntil([] { return false; }, 250ms);
    }
    EXPECT_TRUE(recorder.reloads.empty()) << "reloaded while the stream went on";
    ASSERT_TRUE(RunUntil([&] { return !recorder.reloads.empty(); }));
    EXPECT_EQ(recorder.reloads, std::vector<LoadTrigger>{LoadTrigger::DatabaseEvent});
    EXPECT_EQ(recorder.log.back(),
              "Database event \"prices\" (" + std::to_string(posted) + " announced): reloading the price table");
}

// The listener's report of a lost and found server becomes one log line each and one reload.
TEST_F(AutoReloadEvents, ALostServerIsLoggedOnceAndItsReturnReloadsOnce) {
    Recorder recorder;
    ReloadSettings settings;
    settings.event = "prices";
    AutoReload reload(settings, recorder.reload(), recorder.logger(), {200ms, 100ms, 800ms});
    reload.start(login);
    ASSERT_TRUE(RunUntil([&] { return recorder.log.size() == 1; }));
    poster.detach();
    server.kill();
    ASSERT_TRUE(RunUntil([&] { return recorder.log.size() == 2; }));
    EXPECT_EQ(recorder.log[1].rfind("Database events: connection lost (", 0), 0u) << recorder.log[1];
    EXPECT_EQ(recorder.log[1].find('\n'), std::string::npos);
    server.restart();
    ASSERT_TRUE(RunUntil([&] { return !recorder.reloads.empty(); }));
    EXPECT_EQ(recorder.log.size(), 3u);
    EXPECT_EQ(recorder.log.back(), "Database events: connection back; reloading the price table");
    // The whole table: what changed meanwhile is read whether or not a change log names it.
    EXPECT_EQ(recorder.reloads, std::vector<LoadTrigger>{LoadTrigger::EventsBack});
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
