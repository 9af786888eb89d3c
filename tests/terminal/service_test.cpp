/*
 * Drives terminal::Service through recording fakes of its library, database, prompt, view and
 * progress. The tests check the order of start-up, and how waiting terminal queries are answered
 * from the price table. They check how reloads run on a worker thread and swap in a whole new
 * table, and how failures are reported by box or by log line. They also check how log lines are
 * escaped, budgeted and tagged. The service is built on first use, so a test sets the fakes and
 * settings files first; to keep the first load unfinished, it blocks database.whileLoading on a
 * promise.
 */
#include "terminal/service.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <ostream>
#include <thread>

#include "support/temp_dir.h"
#include "terminal/fake_library.h"
#include "terminal/recorders.h"

namespace {

using terminal::Indicator;
using terminal::IndicatorState;
using testsupport::FakeDatabase;
using testsupport::FakeLibrary;
using testsupport::NullProgress;
using testsupport::RecordingView;
using testsupport::ScriptedPrompt;

class ServiceTest : public ::testing::Test {
protected:
    // Built on first use rather than in the fixture's constructor, so the settings and fake setup
    // done in the test body are what the service sees.
    terminal::Service& service() {
        if (!m_service)
            m_service = std::make_unique<terminal::Service>(library, database, prompt, view, progress, m_dir);
        return *m_service;
    }
    // Start-up with its first load, which runs on a worker thread, put into service.
    void startUp() {
        service().startUp();
        service().waitForLoad();
    }
    void writeSetting(const std::string& name, const std::string& content) { std::ofstream(m_dir / name) << content; }

    FakeLibrary library;
    FakeDatabase database;
    ScriptedPrompt prompt;
    RecordingView view;
    NullProgress progress;

private:
    testsupport::TempDir m_temp;
    // m_temp is declared before m_dir, which is initialized from its path.
    const std::filesystem::path m_dir = m_temp.path();
    // Declared after the fakes: members are destroyed in reverse order, so the service, with any
    // worker it runs, is gone before the objects it was given.
    std::unique_ptr<terminal::Service> m_service;
};

TEST_F(ServiceTest, StartUpRunsItsStepsInOrder) {
    writeSetting("tq730.ini", "[GENERAL]\ncurrency=US$\n");
    // Prices are stored as padded text, and answers pass them on unchanged after the currency,
    // e.g. "R$" + "          3,20".
    database.rows = {{"789", "Cafe", "          4,50"}};
    startUp();

    EXPECT_EQ(database.calls, (std::vector<std::string>{"credentials", "open", "load"}));
    EXPECT_EQ(library.calls, (std::vector<std::string>{"vInitialize", "dll_version", "tc_startserver"}));
    // The view first gets currency and language from the settings, then the start entry switched
    // off after the server started, the terminal list refresh, and the table redraw after the
    // first load.
    EXPECT_EQ(view.events, (std::vector<std::string>{"currency US$", "language", "start off", "refresh", "table"}));
    EXPECT_EQ(view.log, (std::vector<std::string>{"DLL Version: 00001234", "Server started successfully."}));
    EXPECT_TRUE(prompt.boxes.empty());
    EXPECT_FALSE(service().startEnabled());
    // cell takes column then row, and row 0 holds the headers: (0,0) is "BarCode", and (0,1) is
    // the first code, "789".
    EXPECT_EQ(service().priceTable().cell(0, 0), "BarCode");
    EXPECT_EQ(service().priceTable().cell(0, 1), "789");
    // No terminal is connected, so nothing is selected.
    EXPECT_EQ(service().terminals().selected(), -1);
}

TEST_F(ServiceTest, StartUpStepsInterleaveInTheirOrder) {
    std::vector<std::string> journal;
    library.journal = &journal;
    database.journal = &journal;
    view.journal = &journal;
    startUp();
    // One journal shared by all three fakes shows the interleaving. Credentials and open come
    // before the settings are applied, and the load comes only after the server has started and
    // the terminal list has been refreshed.
    EXPECT_EQ(journal,
              (std::vector<std::string>{"credentials", "open", "currency R$", "language", "vInitialize", "dll_version",
                                        "tc_startserver", "start off", "refresh", "load", "table"}));
}

TEST_F(ServiceTest, DatabaseFailureShowsTheErrorBoxAndEndsWithoutTouchingTheLibrary) {
    database.openError = "unavailable database";
    startUp();

    EXPECT_EQ(prompt.boxes,
              (std::vector<std::string>{"error: Erro ao abrir a base de dados\rMotivo: unavailable database"}));
    EXPECT_TRUE(view.quit);
    EXPECT_TRUE(library.calls.empty());
    EXPECT_TRUE(view.log.empty());
    EXPECT_TRUE(view.events.empty());
}

TEST_F(ServiceTest, UnreadableCredentialsGoToTheGeneralReportAndStopStartUp) {
    database.credentialsError = "Cannot open file \"Calmiro.ini\". Permission denied";
    startUp();

    // A credentials error takes the general report path, which adds the full stop (see
    // GeneralErrorText below), and leaves the window open.
    EXPECT_EQ(prompt.boxes, (std::vector<std::string>{"report: Cannot open file \"Calmiro.ini\". Permission denied."}));
    EXPECT_FALSE(view.quit);
    EXPECT_EQ(database.calls, (std::vector<std::string>{"credentials"}));
    EXPECT_TRUE(library.calls.empty());
}

TEST_F(ServiceTest, FailedServerStartIsLoggedShownAndRetriedFromTheMenu) {
    library.startResult = 0;
    startUp();

    EXPECT_EQ(view.log, (std::vector<std::string>{"DLL Version: 00001234", "Fail starting server."}));
    EXPECT_EQ(prompt.boxes, (std::vector<std::string>{"message: Fail starting server."}));
    // After a failed start the start entry stays enabled, so the operator can retry through
    // startServer.
    EXPECT_TRUE(service().startEnabled());
    EXPECT_EQ(database.calls.back(), "load");  // the rest of start-up went on

    library.startResult = 0x100;  // a 32-bit result: every bit counts, unlike the bool results
    service().startServer();
    EXPECT_EQ(view.log.back(), "Server started successfully.");
    EXPECT_FALSE(service().startEnabled());
}

TEST_F(ServiceTest, FailedServerStartNamesTheLibrarysReasonAfterTheAlertText) {
    library.startResult = 0;
    library.startError = "cannot listen on 0.0.0.0:7730: Address already in use";
    // startUp alone suffices here: only the log and the box are checked, not the load.
    service().startUp();

    // The library's reason is its own log line after the alert text; in the box it follows the
    // alert after \r.
    EXPECT_EQ(view.log, (std::vector<std::string>{"DLL Version: 00001234", "Fail starting server.",
                                                  "cannot listen on 0.0.0.0:7730: Address already in use"}));
    EXPECT_EQ(prompt.boxes,
              (std::vector<std::string>{
                  "message: Fail starting server.\rcannot listen on 0.0.0.0:7730: Address already in use"}));
}

TEST_F(ServiceTest, FailedFirstLoadIsReportedAndTheTableRedrawn) {
    database.loadError = "connection lost";
    startUp();
    EXPECT_EQ(prompt.boxes, (std::vector<std::string>{"report: connection lost."}));
    // Even after a failed load the table is redrawn.
    EXPECT_EQ(view.events.back(), "table");
}

TEST_F(ServiceTest, AnswersEveryWaitingQueryAtOnceInOrderAndLogsEach) {
    database.rows = {{"7", "Leite", "          3,20"}};
    startUp();
    // Each query is a terminal id, a code, and the code's stated length.
    library.queries = {{11, "007", 3}, {12, "nowhere", 7}};

    service().answerWaitingQueries();
    ASSERT_EQ(library.answers.size(), 2u);
    EXPECT_EQ(library.answers[0].terminalId, 11);
    EXPECT_EQ(library.answers[0].description, "Leite");
    EXPECT_EQ(library.answers[0].price, "R$          3,20");
    // 100 is the capacity passed for both the description and the price buffers.
    EXPECT_EQ(library.answers[0].descCap, 100);
    EXPECT_EQ(library.answers[0].priceCap, 100);
    EXPECT_EQ(library.answers[1].terminalId, 12);
    EXPECT_EQ(library.answers[1].description, "Produto Inexistente");
    // A code not in the table gets a fixed description and the price "0" after the currency.
    EXPECT_EQ(library.answers[1].price, "R$0");
    // Each query logs "#" and its code, in queue order.
    EXPECT_EQ(view.log.at(view.log.size() - 2), "#007");
    EXPECT_EQ(view.log.back(), "#nowhere");
}

TEST_F(ServiceTest, OneWakeUpAnswersABoundedBatchAndTheTickCatchesUp) {
    database.rows = {{"7", "Leite", "          3,20"}};
    startUp();
    // Ten more than one wake-up may answer, so at least two calls are needed.
    const int waiting = terminal::Service::kAnswersPerWakeUp + 10;
    for (int i = 0; i < waiting; ++i) library.queries.push_back({i + 1, "7", 1});

    service().answerWaitingQueries();
    const auto firstBatch = library.answers.size();
    EXPECT_GE(firstBatch, 1u);
    // One call answers at least one query and no more than the bound; the ticks below take the
    // rest.
    EXPECT_LE(firstBatch, std::size_t(terminal::Service::kAnswersPerWakeUp));
    while (!library.queries.empty()) service().tick();
    ASSERT_EQ(library.answers.size(), std::size_t(waiting));
    // Answers keep the queue order across batches.
    for (int i = 0; i < waiting; ++i) EXPECT_EQ(library.answers[size_t(i)].terminalId, i + 1);
}

TEST_F(ServiceTest, QueriesWaitForTheFirstTableAndAreThenAnsweredInOrder) {
    database.rows = {{"7", "Leite", "          3,20"}};
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // The lambda holds its own copy of the shared_future, so the worker blocks inside the load
    // until release.set_value.
    database.whileLoading = [released] { released.wait(); };
    service().startUp();
    library.queries = {{1, "7", 1}, {2, "8", 1}};

    // Until the first table is in service, nothing is answered.
    EXPECT_FALSE(service().answering());
    service().answerWaitingQueries();
    service().tick();
    EXPECT_TRUE(library.answers.empty());  // never from an empty or partial table
    // The queries stay waiting in the library; none is taken and lost.
    EXPECT_EQ(library.queries.size(), 2u);

    release.set_value();
    service().waitForLoad();
    // Once the first table is in service, one tick answers both waiting queries in order.
    service().tick();
    ASSERT_EQ(library.answers.size(), 2u);
    EXPECT_EQ(library.answers[0].description, "Leite");
    EXPECT_EQ(library.answers[1].terminalId, 2);
}

// A first load that fails leaves the empty table in service: the queries that waited for it are answered
// ("Produto Inexistente"), in order, not left waiting for a table that may never come.
TEST_F(ServiceTest, QueriesWaitingForAFirstLoadThatFailsAreAnsweredFromTheEmptyTable) {
    database.loadError = "connection lost";
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    database.whileLoading = [released] { released.wait(); };
    service().startUp();
    library.queries = {{1, "7", 1}, {2, "8", 1}};
    // The load is still blocked, so this tick answers nothing.
    service().tick();
    EXPECT_TRUE(library.answers.empty());

    release.set_value();
    service().waitForLoad();
    EXPECT_EQ(prompt.boxes, (std::vector<std::string>{"report: connection lost."}));
    // A failed first load still switches answering on, with the empty table.
    EXPECT_TRUE(service().answering());
    service().answerWaitingQueries();
    ASSERT_EQ(library.answers.size(), 2u);
    EXPECT_EQ(library.answers[0].terminalId, 1);
    EXPECT_EQ(library.answers[0].description, "Produto Inexistente");
    EXPECT_EQ(library.answers[1].terminalId, 2);
    EXPECT_TRUE(library.queries.empty());
}

TEST_F(ServiceTest, AReloadAnswersFromTheTableInServiceUntilTheNewOneIsCompleteThenSwaps) {
    database.rows = {{"7", "Leite", "          3,20"}};
    startUp();
    std::promise<void> started, release;
    std::shared_future<void> released = release.get_future().share();
    database.whileLoading = [&started, released] {
        // started tells the test that the worker is inside the load; the load then waits for
        // release.
        started.set_value();
        released.wait();
    };
    database.rows = {{"7", "Leite", "          3,99"}};
    std::vector<std::string> loads;
    // Attached after start-up, so it records only the reload's view events.
    view.journal = &loads;
    service().reloadPrices();
    // Waiting on started makes sure the reload is running before the query arrives.
    started.get_future().wait();
    EXPECT_TRUE(service().loadRunning());

    library.queries = {{1, "7", 1}};
    service().tick();
    ASSERT_EQ(library.answers.size(), 1u);
    // The answer comes from the table in service, not from the one being loaded.
    EXPECT_EQ(library.answers[0].price, "R$          3,20");  // the old table, whole

    release.set_value();
    service().waitForLoad();
    EXPECT_FALSE(service().loadRunning());
    library.queries = {{1, "7", 1}};
    service().tick();
    // Index 1, because the answer given during the load is still in the list.
    EXPECT_EQ(library.answers.at(1).price, "R$          3,99");
    ASSERT_TRUE(service().lastLoad().has_value());
    EXPECT_TRUE(service().lastLoad()->ok);
    EXPECT_EQ(service().lastLoad()->trigger, terminal::LoadTrigger::Operator);
    EXPECT_EQ(service().lastLoad()->rows, 1);
    EXPECT_EQ(loads, (std::vector<std::string>{"table"}));  // one redraw, at the swap
}

TEST_F(ServiceTest, ReloadsAskedForDuringOneRunOnceMoreNotOncePerRequest) {
    database.rows = {{"7", "Leite", "          3,20"}};
    startUp();
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    database.whileLoading = [released] { released.wait(); };
    // Four requests while the first reload runs; they merge into a single further load.
    service().reloadPrices();
    service().reloadPrices();
    service().requestReload(terminal::LoadTrigger::Signal);
    service().requestReload(terminal::LoadTrigger::Timer);
    release.set_value();
    service().waitForLoad();  // the first reload; the next one starts at once
    EXPECT_TRUE(service().loadRunning());
    // This second wait returns after the merged load.
    service().waitForLoad();
    EXPECT_FALSE(service().loadRunning());
    EXPECT_EQ(std::count(database.calls.begin(), database.calls.end(), "load"), 3);  // start-up, reload, one more
    EXPECT_EQ(service().lastLoad()->trigger, terminal::LoadTrigger::Timer);          // the last request names it
    // The summary line names the trigger, the row count and lastLoad's duration in milliseconds.
    EXPECT_EQ(view.log.back(), "Price table reloaded (timer): 1 rows in " +
                                   std::to_string(service().lastLoad()->duration.count()) + " ms");
}

TEST_F(ServiceTest, AnAutomaticReloadThatFailsIsLoggedWithoutABoxAndKeepsTheTable) {
    database.rows = {{"7", "Leite", "          3,20"}};
    startUp();
    database.loadError = "connection lost";
    // A database event is not asked for at the screen, so its failure only goes to the log.
    service().requestReload(terminal::LoadTrigger::DatabaseEvent);
    service().waitForLoad();
    EXPECT_TRUE(prompt.boxes.empty());
    EXPECT_EQ(view.log.back(), "Price table reload (database event) failed: connection lost");
    EXPECT_FALSE(service().lastLoad()->ok);
    EXPECT_EQ(service().lastLoad()->failure, "connection lost");
    // Column 2, row 1 is the first product's price; the old value stays.
    EXPECT_EQ(service().priceTable().cell(2, 1), "          3,20");
}

// Just after the database's midnight the service reloads by itself, nothing committed, no timer set: a
// promotion that starts or ends then is in the table at once. Each load says when its day ends.
TEST_F(ServiceTest, ReloadsByItselfJustAfterTheDatabasesMidnight) {
    using namespace std::chrono_literals;
    database.rows = {{"7", "Leite", "          3,20"}};
    // dayLeft is the time left of the database's day, as the fake reports it with each load; 100
    // ms puts the day's end just after start-up.
    database.dayLeft = 100ms;
    startUp();
    // Switching the setting on starts no load by itself, as the count of 1 below shows.
    service().reloadAtNewDay(true);
    service().waitForLoad();
    EXPECT_EQ(std::count(database.calls.begin(), database.calls.end(), "load"), 1);
    database.dayLeft = 24h;  // the new day's load finds a whole day ahead
    database.rows = {{"7", "Leite", "          2,99"}};
    // The service notices the day's end only through tick; the 30 s deadline stops the loop from
    // hanging if no new-day load comes.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!(service().lastLoad() && service().lastLoad()->trigger == terminal::LoadTrigger::NewDay) &&
           std::chrono::steady_clock::now() < deadline) {
        service().tick();
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_EQ(service().lastLoad()->trigger, terminal::LoadTrigger::NewDay);
    // The new-day load brought the new price.
    EXPECT_EQ(service().priceTable().cell(2, 1), "          2,99");
    EXPECT_EQ(view.log.back().rfind("Price table reloaded (new day): 1 rows in ", 0), 0u) << view.log.back();
    // Not again until that day ends.
    for (int i = 0; i < 20; ++i) {
        service().tick();
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(std::count(database.calls.begin(), database.calls.end(), "load"), 2);
}

// Without the setting the table stays as the last load left it, midnight or not.
TEST_F(ServiceTest, WithoutTheSettingTheDaysEndReloadsNothing) {
    using namespace std::chrono_literals;
    database.rows = {{"7", "Leite", "          3,20"}};
    // The day's end has already passed when the first load finishes.
    database.dayLeft = 0ms;
    startUp();
    service().waitForLoad();
    // Ticks run past kNewDayMargin plus 300 ms, long enough for a day-end reload to have started
    // had the setting been on.
    const auto until = std::chrono::steady_clock::now() + terminal::Service::kNewDayMargin + 300ms;
    while (std::chrono::steady_clock::now() < until) {
        service().tick();
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(std::count(database.calls.begin(), database.calls.end(), "load"), 1);
}

// Every reload writes one summary line, whatever started it; the first load's log stays as it was.
TEST_F(ServiceTest, EveryReloadWritesOneSummaryLineNamingItsTrigger) {
    database.rows = {{"7", "Leite", "          3,20"}};
    startUp();
    // The first load writes no line starting "Price table".
    EXPECT_EQ(std::count_if(view.log.begin(), view.log.end(),
                            [](const std::string& line) { return line.rfind("Price table", 0) == 0; }),
              0);
    for (const auto trigger :
         {terminal::LoadTrigger::Operator, terminal::LoadTrigger::Signal, terminal::LoadTrigger::Timer,
          terminal::LoadTrigger::DatabaseEvent, terminal::LoadTrigger::Console}) {
        const auto before = view.log.size();
        service().requestReload(trigger);
        service().waitForLoad();
        // LoadTriggerName gives the text inside the parentheses, e.g. "database event" for
        // DatabaseEvent.
        ASSERT_EQ(view.log.size(), before + 1) << terminal::LoadTriggerName(trigger);
        EXPECT_EQ(view.log.back(), std::string("Price table reloaded (") + terminal::LoadTriggerName(trigger) +
                                       "): 1 rows in " + std::to_string(service().lastLoad()->duration.count()) +
                                       " ms");
    }
}

// A failed reload that someone at the screen asked for (Reload, F5) or a signal's shows the general error
// report, as it always did; one that nobody there asked for (the timer, a database event, the web console)
// is only logged, so that a database that is away stacks no box per interval or per click in a browser.
// Each writes its one summary line.
struct FailedReloadCase {
    const char* name;
    terminal::LoadTrigger trigger;
    // The boxes expected from the prompt, each as "kind: text".
    std::vector<std::string> boxes;
    std::vector<std::string> logged;  // the lines the failure added to the log
    friend void PrintTo(const FailedReloadCase& c, std::ostream* os) { *os << c.name; }
};

class FailedReload : public ServiceTest, public ::testing::WithParamInterface<FailedReloadCase> {};

TEST_P(FailedReload, IsReportedByBoxOnlyWhenAskedForAtTheScreenAndKeepsTheTable) {
    database.rows = {{"7", "Leite", "          3,20"}};
    startUp();
    // Only the lines written after start-up are compared.
    const auto logged = view.log.size();
    database.loadError = "connection lost";
    service().requestReload(GetParam().trigger);
    service().waitForLoad();
    EXPECT_EQ(prompt.boxes, GetParam().boxes);
    EXPECT_EQ(std::vector<std::string>(view.log.begin() + std::ptrdiff_t(logged), view.log.end()), GetParam().logged);
    EXPECT_FALSE(service().lastLoad()->ok);
    EXPECT_EQ(service().lastLoad()->trigger, GetParam().trigger);
    EXPECT_EQ(service().priceTable().cell(2, 1), "          3,20");
}

using terminal::LoadTrigger;
// Operator and Signal failures get a report box with the full stop; the others get only the log
// line. Each case writes exactly one line.
const FailedReloadCase kFailedReloads[] = {
    {"Operator",
     LoadTrigger::Operator,
     {"report: connection lost."},
     {"Price table reload (operator) failed: connection lost"}},
    {"Signal",
     LoadTrigger::Signal,
     {"report: connection lost."},
     {"Price table reload (signal) failed: connection lost"}},
    {"Timer", LoadTrigger::Timer, {}, {"Price table reload (timer) failed: connection lost"}},
    {"DatabaseEvent", LoadTrigger::DatabaseEvent, {}, {"Price table reload (database event) failed: connection lost"}},
    {"Console", LoadTrigger::Console, {}, {"Price table reload (console) failed: connection lost"}},
};
INSTANTIATE_TEST_SUITE_P(Triggers, FailedReload, ::testing::ValuesIn(kFailedReloads),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ServiceTest, CurrencyIsReadForEveryAnswer) {
    startUp();
    // A currency set after start-up applies from the next answer on, raw bytes and trailing space
    // included.
    service().setCurrency("\x80 ");
    library.queries = {{1, "x", 1}};
    service().tick();
    // "x" is not in the table, so the price is the currency plus "0".
    EXPECT_EQ(library.answers.at(0).price, "\x80 0");
}

TEST_F(ServiceTest, QueryWithoutLengthIsDroppedSilently) {
    startUp();
    const size_t logged = view.log.size();
    // A stated length of 0 or -5 drops the query.
    library.queries = {{1, "123", 0}, {1, "123", -5}};
    service().tick();
    service().tick();
    EXPECT_TRUE(library.answers.empty());
    // A dropped query writes not even a log line.
    EXPECT_EQ(view.log.size(), logged);
}

TEST_F(ServiceTest, ControlBytesInACodeCannotForgeLogLines) {
    startUp();
    library.queries = {{1, std::string("12\r\nResponse: 0182\x9D\x1B[2J\xC7"), 27}};
    service().tick();
    // CR, LF, 0x9D and ESC become \x with two upper-case hex digits, while 0xC7 is kept as is, so
    // a code cannot begin a line that looks like a response.
    EXPECT_EQ(view.log.back(), "#12\\x0D\\x0AResponse: 0182\\x9D\\x1B[2J\xC7");
}

TEST_F(ServiceTest, ATypedEscapeCannotPassForAnEscapedByte) {
    startUp();
    // A real line feed, then the four characters \x0A and a quote, typed.
    library.queries = {{1, std::string("a\nb\\x0A\"c"), 9}};
    service().tick();
    // The backslash is doubled and the quote escaped, so the typed \x0A logs as \\x0A and cannot
    // be taken for an escaped line feed.
    EXPECT_EQ(view.log.back(), "#a\\x0Ab\\\\x0A\\\"c");
}

TEST_F(ServiceTest, CodeWithoutNulEndsAtTheBlockEnd) {
    startUp();
    // The fourth field false means the code has no terminating NUL; the stated length 5 does not
    // cut it.
    library.queries = {{1, std::string(1100, '9'), 5, false}};
    service().tick();
    // The logged code stops at 1023 bytes of the 1100 given.
    EXPECT_EQ(view.log.back(), "#" + std::string(1023, '9'));
}

struct DrainCase {
    const char* name;
    // Pairs of a first value (1, or 7 in MarkedCode) and a code, in the order the library hands
    // them out.
    std::vector<std::pair<int32_t, int32_t>> responses;
    std::vector<std::string> log;
    // The indicator states expected after the drain.
    IndicatorState updateConfigSent;
    IndicatorState parametersSent;
    friend void PrintTo(const DrainCase& c, std::ostream* os) { *os << c.name; }
};

class ResponseDrain : public ServiceTest, public ::testing::WithParamInterface<DrainCase> {};

TEST_P(ResponseDrain, LogsAndActsOnEveryWaitingCode) {
    startUp();
    // Both sends wait first, so that a confirmation shows.
    library.table.ids[0] = 4;
    library.table.count = 1;
    service().refreshTerminals();
    // Both sends leave their indicators Waiting, so a confirmation shows as a change to Confirmed.
    service().sendUpdateConfig({});
    service().sendParameters({});
    // Cleared, so that only the drain's lines are compared.
    view.log.clear();

    // Copied into whatever container library.responses uses.
    library.responses = {GetParam().responses.begin(), GetParam().responses.end()};
    service().tick();
    EXPECT_EQ(view.log, GetParam().log);
    EXPECT_EQ(service().config().state(Indicator::UpdateConfigSent), GetParam().updateConfigSent);
    EXPECT_EQ(service().config().state(Indicator::ParametersSent), GetParam().parametersSent);
    // Every waiting code is taken, including those not logged.
    EXPECT_TRUE(library.responses.empty());
}

// Short names keep the case table below readable.
const auto Y = IndicatorState::Waiting;
const auto G = IndicatorState::Confirmed;
// Codes are logged as at least four upper-case hex digits: 300 is 012C, and -1 as unsigned is
// FFFFFFFF. STATUS takes the next pair's code as its status, shown after "/" with at least two hex
// digits (5 is 05, 418 is 1A2), and does not act on it. Zero codes are taken silently.
// PARAM_APPLIED and UPDCONFIG_APPLIED each confirm their own send; the other codes here change
// neither indicator.
const DrainCase kDrainCases[] = {
    {"ParamAppliedConfirmsItsSend", {{1, QX_RESP_PARAM_APPLIED}}, {"Response: 0182"}, Y, G},
    {"UpdConfigAppliedConfirmsItsSend", {{1, QX_RESP_UPDCONFIG_APPLIED}}, {"Response: 0184"}, G, Y},
    {"StatusFollowsItsCode", {{1, QX_RESP_STATUS}, {1, 5}}, {"Response: 0186/05"}, Y, Y},
    {"StatusIsNotActedOn", {{1, QX_RESP_STATUS}, {1, QX_RESP_UPDCONFIG_APPLIED}}, {"Response: 0186/184"}, Y, Y},
    {"WideStatus", {{1, QX_RESP_STATUS}, {1, 418}}, {"Response: 0186/1A2"}, Y, Y},
    {"CodeWithoutStatus", {{1, QX_RESP_STATUS}}, {"Response: 0186"}, Y, Y},
    {"MarkedCode", {{7, QX_RESP_CONFIG_APPLIED}}, {"Response: 0188"}, Y, Y},
    {"ZeroIsDrainedSilently", {{1, 0}, {1, 0}}, {}, Y, Y},
    {"OtherCode", {{1, 300}}, {"Response: 012C"}, Y, Y},
    {"NegativeCodeAsUnsigned", {{1, -1}}, {"Response: FFFFFFFF"}, Y, Y},
    {"TenWaitingInOrder",
     {{1, 1}, {1, 2}, {1, 3}, {1, 4}, {1, 5}, {1, 6}, {1, 7}, {1, 8}, {1, 9}, {1, 10}},
     {"Response: 0001", "Response: 0002", "Response: 0003", "Response: 0004", "Response: 0005", "Response: 0006",
      "Response: 0007", "Response: 0008", "Response: 0009", "Response: 000A"},
     Y,
     Y},
    // Past the log's budget for a window the lines are counted, not logged; the codes are still taken.
    {"TwelveWaitingOnlyTenLogged",
     {{1, 1}, {1, 2}, {1, 3}, {1, 4}, {1, 5}, {1, 6}, {1, 7}, {1, 8}, {1, 9}, {1, 10}, {1, 11}, {1, 12}},
     {"Response: 0001", "Response: 0002", "Response: 0003", "Response: 0004", "Response: 0005", "Response: 0006",
      "Response: 0007", "Response: 0008", "Response: 0009", "Response: 000A"},
     Y,
     Y},
};
// The console learns which terminal applied or refused which record.
TEST_F(ServiceTest, TellsTheViewsWhichTerminalAnsweredWhat) {
    service().startUp();
    // The {1, 0} pair is drained without a report. The pair after each STATUS gives its status (2
    // for terminal 4). Terminal 5's STATUS, with nothing after it, reports nothing.
    library.responses = {{7, QX_RESP_CONFIG_APPLIED}, {1, 0}, {4, QX_RESP_STATUS}, {4, 2}, {9, QX_RESP_PARAM_APPLIED},
                         {5, QX_RESP_STATUS}};
    service().tick();
    using R = std::array<int32_t, 3>;
    EXPECT_EQ(view.responses,
              (std::vector<R>{{7, QX_RESP_CONFIG_APPLIED, 0}, {4, QX_RESP_STATUS, 2}, {9, QX_RESP_PARAM_APPLIED, 0}}));
}

INSTANTIATE_TEST_SUITE_P(Codes, ResponseDrain, ::testing::ValuesIn(kDrainCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Per 10 s window the first 10 response lines are logged and the rest counted; the first call after the
// window's end says how many in one line, and a new window has a new budget.
TEST(ResponseLogBudget, LogsTheBudgetThenSumsUpTheRestWhenTheWindowEnds) {
    using namespace std::chrono_literals;
    using Budget = terminal::ResponseLogBudget;
    Budget budget;
    // Times are built from a fixed point, so the test needs no real clock.
    const Budget::Clock::time_point start = Budget::Clock::time_point{} + 1h;
    std::vector<std::string> logged;
    const auto take = [&](std::string line, Budget::Clock::time_point at) {
        for (std::string& l : budget.take(std::move(line), at)) logged.push_back(std::move(l));
    };
    for (int i = 0; i < 25; ++i) take("Response: " + std::to_string(i), start + 1ms * i);
    ASSERT_EQ(logged.size(), 10u);
    EXPECT_EQ(logged.back(), "Response: 9");

    // An empty line only lets the budget check whether its window has ended; it is never returned
    // itself.
    take({}, start + 10s - 1ms);  // the window has not ended yet
    EXPECT_EQ(logged.size(), 10u);
    // The window ends 10 s after its first line, and the summary counts the 15 held back.
    take({}, start + 10s);
    ASSERT_EQ(logged.size(), 11u);
    EXPECT_EQ(logged.back(), "15 more responses in the last 10 s, not logged one by one");

    // Ten lines fit the new window's budget exactly, so nothing is held back.
    for (int i = 0; i < 10; ++i) take("again " + std::to_string(i), start + 10s + 1ms);
    EXPECT_EQ(logged.back(), "again 9");
    take({}, start + 30s);  // a window with nothing left over ends without a line
    // 10 lines, the summary, and 10 more.
    EXPECT_EQ(logged.size(), 21u);
}

// Query lines are budgeted per terminal: a flooding terminal is summed up once its window ends, a terminal
// scanning beside it keeps every line.
TEST(QueryLogBudget, SumsUpEachTerminalBeyondItsBudgetAndNoOther) {
    using namespace std::chrono_literals;
    using Budget = terminal::QueryLogBudget;
    Budget budget;
    const Budget::Clock::time_point start = Budget::Clock::time_point{} + 1h;
    std::vector<std::string> logged;
    const auto query = [&](int32_t terminalId, const std::string& line, Budget::Clock::time_point at) {
        // take says whether to log this query's line, and may carry the summary of a window that
        // just ended, which is written first.
        Budget::Take taken = budget.take(terminalId, at);
        if (taken.summary) logged.push_back(taken.summary->text);
        if (taken.logLine) logged.push_back(line);
    };
    const auto closeEnded = [&](Budget::Clock::time_point at) {
        for (const Budget::Summary& summary : budget.closeEnded(at)) logged.push_back(summary.text);
    };
    // Terminal 5 queries 100 times 10 ms apart, all within one window; terminal 7 queries at i =
    // 0, 25, 50 and 75.
    for (int i = 0; i < 100; ++i) {
        query(5, "#flood" + std::to_string(i), start + 10ms * i);
        if (i % 25 == 0) query(7, "#scan" + std::to_string(i), start + 10ms * i);
    }
    // 30 lines from terminal 5 (#flood0 to #flood29) plus all 4 from terminal 7; 70 of terminal
    // 5's are held back.
    EXPECT_EQ(logged.size(), 30u + 4u);
    EXPECT_EQ(std::count(logged.begin(), logged.end(), "#flood29"), 1);
    EXPECT_EQ(std::count(logged.begin(), logged.end(), "#flood30"), 0);
    EXPECT_EQ(std::count(logged.begin(), logged.end(), "#scan75"), 1);

    closeEnded(start + 10s - 1ms);  // terminal 5's window is still open
    EXPECT_EQ(logged.size(), 34u);
    closeEnded(start + 10s);
    // The summary is for terminal 5 only; terminal 7 stayed within its budget.
    ASSERT_EQ(logged.size(), 35u);
    EXPECT_EQ(logged.back(), "terminal 5: 70 more queries in 10 s");
    closeEnded(start + 20s);  // nothing held back since: no line
    EXPECT_EQ(logged.size(), 35u);

    // A terminal that goes on flooding is summed up by its own next query too, and starts a new window.
    for (int i = 0; i < 31; ++i) query(5, "#again", start + 30s);
    // At start + 40 s, the window opened at 30 s has ended: the summary for the one query held
    // back comes before #later, which opens and is logged in a new window.
    query(5, "#later", start + 40s);
    EXPECT_EQ(logged.at(logged.size() - 2), "terminal 5: 1 more queries in 10 s");
    EXPECT_EQ(logged.back(), "#later");
}

// Each kind of line carries the priority and the fields a journal files it by; the text stays as shown.
TEST_F(ServiceTest, LogLinesCarryTheirPriorityAndWhatTheyAreAbout) {
    using terminal::LogPriority;
    database.rows = {{"7", "Leite", "          3,20"}};
    startUp();
    // Code 7 is found; "nowhere" is not.
    library.queries = {{11, "7", 1}, {12, "nowhere", 7}};
    service().answerWaitingQueries();
    service().requestReload(terminal::LoadTrigger::Signal);
    service().waitForLoad();
    database.loadError = "connection lost";
    service().requestReload(terminal::LoadTrigger::Timer);
    service().waitForLoad();

    struct Expected {
        std::string text;  // the line's start
        LogPriority priority;
        std::vector<std::pair<std::string, std::string>> fields;
    };
    // Each entry is found by the start of its text, then checked for priority and fields; the
    // reload line is matched only up to its varying duration.
    const std::vector<Expected> expected{
        {"Server started successfully.", LogPriority::Notice, {}},
        {"#7", LogPriority::Info, {{"TERMINAL", "11"}, {"CODE", "7"}, {"RESULT", "found"}}},
        {"#nowhere", LogPriority::Info, {{"TERMINAL", "12"}, {"CODE", "nowhere"}, {"RESULT", "not-found"}}},
        {"Price table reloaded (signal): 1 rows in ", LogPriority::Notice, {{"TRIGGER", "signal"}, {"ROWS", "1"}}},
        {"Price table reload (timer) failed: connection lost", LogPriority::Error, {{"TRIGGER", "timer"}}},
    };
    for (const Expected& line : expected) {
        const auto entry = std::find_if(view.entries.begin(), view.entries.end(),
                                        [&](const terminal::LogEntry& e) { return e.text.rfind(line.text, 0) == 0; });
        ASSERT_NE(entry, view.entries.end()) << line.text;
        EXPECT_EQ(entry->priority, line.priority) << line.text;
        // Not a structured binding: clang 14 cannot capture one in the lambda.
        for (const auto& wanted : line.fields) {
            const auto field = std::find_if(entry->fields.begin(), entry->fields.end(),
                                            [&](const terminal::LogField& f) { return f.name == wanted.first; });
            ASSERT_NE(field, entry->fields.end()) << line.text << ": " << wanted.first;
            EXPECT_EQ(field->value, wanted.second) << line.text << ": " << wanted.first;
        }
    }
}

// A terminal that pipelines queries gets every answer; only its log lines are budgeted.
TEST_F(ServiceTest, APipeliningTerminalIsAnsweredInFullAndLoggedWithinItsBudget) {
    database.rows = {{"7", "Leite", "          3,20"}};
    startUp();
    const size_t before = view.log.size();
    // 200 queries from terminal 3, then one from terminal 4.
    for (int i = 0; i < 200; ++i) library.queries.push_back({3, "7", 1});
    library.queries.push_back({4, "8", 1});
    // A wake-up answers a bounded number; the service comes back at once for the rest.
    for (int wakeUp = 0; wakeUp < 1000 && library.answers.size() < 201; ++wakeUp) service().answerWaitingQueries();
    ASSERT_EQ(library.answers.size(), 201u);
    EXPECT_EQ(library.answers.back().terminalId, 4);
    const std::vector<std::string> added(view.log.begin() + static_cast<std::ptrdiff_t>(before), view.log.end());
    // Terminal 3's lines stop at its window budget although every query got an answer; terminal
    // 4's own budget logs its one line.
    EXPECT_EQ(std::count(added.begin(), added.end(), "#7"), terminal::QueryLogBudget::kLinesPerWindow);
    EXPECT_EQ(std::count(added.begin(), added.end(), "#8"), 1);
}

TEST_F(ServiceTest, ReloadFailureIsReportedAndKeepsServing) {
    database.rows = {{"1", "A", "          1,00"}};
    startUp();
    database.loadError = "lost connection to the database";
    service().reloadPrices();
    service().waitForLoad();
    // The box carries the load error with the full stop the report adds.
    EXPECT_EQ(prompt.boxes.back(), "report: lost connection to the database.");
    library.queries = {{1, "1", 1}};
    service().tick();
    // The table from before the failed reload still answers.
    EXPECT_EQ(library.answers.at(0).description, "A");
}

TEST_F(ServiceTest, TimersGoOnWhileABoxWaits) {
    startUp();
    library.queries = {{3, "1", 1}};
    // A tick runs while the box is open, as a timer would.
    prompt.onBox = [&] { service().tick(); };
    EXPECT_FALSE(service().confirmClose());  // the script answers No
    EXPECT_EQ(library.answers.size(), 1u);
}

TEST_F(ServiceTest, CloseConfirmationAsksWithItsText) {
    // The scripted answer is Yes, so confirmClose returns true.
    prompt.answers = {true};
    EXPECT_TRUE(service().confirmClose());
    EXPECT_EQ(prompt.boxes.at(0),
              "confirm: Fechar este programa encerrar\xE1 a comunica\xE7\xE3o com o Terminal de Consulta.\r" +
                  std::string(32, ' ') + "Confirma esta opera\xE7\xE3o?");
}

TEST_F(ServiceTest, ErrorRepeatingEveryTickOpensOneBox) {
    startUp();
    // A load error reported while a box is open goes to the log instead of a second box.
    database.loadError = "broken";
    // onBox clears itself first, so the nested reload cannot re-enter it.
    prompt.onBox = [&] {
        prompt.onBox = nullptr;
        service().reloadPrices();
        service().waitForLoad();
    };
    service().reloadPrices();
    service().waitForLoad();
    EXPECT_EQ(std::count_if(prompt.boxes.begin(), prompt.boxes.end(), [](auto& b) { return b.starts_with("report"); }),
              1);
    // The second error went to the log, with the full stop the report adds.
    EXPECT_EQ(view.log.back(), "broken.");
}

TEST_F(ServiceTest, DisplayTimeThatIsNoIntegerIsReportedWithItsFullStop) {
    startUp();
    // After the refresh the only terminal is selected, so the send has a target.
    library.connect(0, 8, {10, 0, 0, 8});
    service().refreshTerminals();
    terminal::NetworkFields fields;
    fields.timeexi = "abc";
    // The display time is checked before anything is sent.
    service().sendNetworkConfig(fields);
    EXPECT_EQ(prompt.boxes, (std::vector<std::string>{"report: 'abc' n\xE3o \xE9 um valor inteiro v\xE1lido."}));
    EXPECT_TRUE(library.sentConfigs.empty());
}

// When the terminal the operator chose leaves, the list selects another as it always did, and the log says
// so: the operator's next send would otherwise go there unawares.
TEST_F(ServiceTest, TheSelectedTerminalLeavingIsLogged) {
    startUp();
    library.connect(0, 5, {10, 0, 0, 5});
    library.connect(1, 9, {10, 0, 0, 9});
    service().refreshTerminals();
    service().selectRow(1);
    view.log.clear();
    // A refresh with an unchanged table logs nothing.
    service().refreshTerminals();  // nothing changed: nothing said
    EXPECT_TRUE(view.log.empty());

    // Terminal 9, chosen through selectRow, leaves, and the list moves to 5.
    library.connect(1, 0, {});
    service().refreshTerminals();
    EXPECT_EQ(service().terminals().selected(), 5);
    // 5 was taken by the list itself, not chosen: its leaving is nothing to warn of.
    library.connect(0, 0, {});
    service().refreshTerminals();
    // Only 9's line: 5 was selected by the list, so its leaving added none.
    EXPECT_EQ(view.log, (std::vector<std::string>{"Terminal 10.0.0.9:9 left; the list selects 10.0.0.5:5 now"}));
}

struct ErrorTextCase {
    const char* name;
    std::string message;
    std::string shown;
    friend void PrintTo(const ErrorTextCase& c, std::ostream* os) { *os << c.name; }
};
class GeneralErrorText : public ::testing::TestWithParam<ErrorTextCase> {};
TEST_P(GeneralErrorText, AppendsAFullStopAfterBytesThatSortAfterIt) {
    EXPECT_EQ(terminal::GeneralErrorText(GetParam().message), GetParam().shown);
}
// A "." is added when the last byte, read as unsigned, sorts after "." (0x2E). Letters, "/" (0x2F)
// and 0xE3 get one. ".", "," (0x2C) and a space (0x20) do not. An empty text stays empty.
const ErrorTextCase kErrorTexts[] = {
    {"Letter", "abc", "abc."}, {"FullStop", "abc.", "abc."},       {"Comma", "abc,", "abc,"}, {"Slash", "a/", "a/."},
    {"Space", "a ", "a "},     {"ByteOver127", "n\xE3", "n\xE3."}, {"Empty", "", ""},
};
// The case names become the test names.
INSTANTIATE_TEST_SUITE_P(Texts, GeneralErrorText, ::testing::ValuesIn(kErrorTexts),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
