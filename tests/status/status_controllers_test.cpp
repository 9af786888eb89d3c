// The status and metrics controllers over a real core with a stand-in library and database, no socket:
// what /healthz and /metrics say while the first load still runs and once it is in, and what the
// controllers make of a store of codes not found that fails and then recovers.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <filesystem>
#include <future>
#include <string>

#include "status/activity.h"
#include "status/authenticator.h"
#include "status/console_application.h"
#include "status/metrics_controller.h"
#include "status/not_found_controller.h"
#include "status/not_found_store.h"
#include "status/prices_controller.h"
#include "status/status_controller.h"
#include "support/temp_dir.h"
#include "terminal/fake_library.h"
#include "terminal/recorders.h"
#include "terminal/service.h"

namespace {

using status::Method;
using status::Reply;
using status::Request;

// The first load of the Service blocks inside the database's whileLoading hook until release is
// set, so tests can look at the controllers while it runs. Members are built in declaration order:
// service needs library, database, prompt, activity and progress. The controllers need service and
// activity, and status and metrics also need notFound, which is why notFound is declared first.
// notFound is given nullptr as its store.
class StatusControllers : public ::testing::Test {
protected:
    StatusControllers() {
        // The single row: code, description, and the price text padded with spaces. After the load
        // it makes the table's row count 1.
        database.rows = {{"789", "Cafe", "          4,50"}};
        // whileLoading waits on held, a shared future of release, so the load cannot finish until
        // release is set.
        database.whileLoading = [this] { held.wait(); };
        status.addRoutes(application);
        notFound.addRoutes(application);
        metrics.addRoutes(application);
    }
    // Sets the promise if the test never released it, so the load can end and waitForLoad returns.
    // released guards this because a promise's value can be set only once.
    ~StatusControllers() override {
        if (!released) release.set_value();
        service.waitForLoad();
    }

    Reply get(const char* path) {
        return application.answer(
            Request{Method::Get, QString::fromLatin1(path), {}, {{"Host", "localhost:7731"}}, {}, "127.0.0.1"});
    }
    // Lets the blocked load finish and waits for it, so the table is in service when it returns.
    void releaseLoad() {
        released = true;
        release.set_value();
        service.waitForLoad();
    }

    testsupport::TempDir dir;
    testsupport::FakeLibrary library;
    testsupport::FakeDatabase database;
    testsupport::ScriptedPrompt prompt;
    testsupport::NullProgress progress;
    std::promise<void> release;
    std::shared_future<void> held = release.get_future().share();
    bool released = false;
    status::Activity activity;
    terminal::Service service{library, database, prompt, activity, progress, dir.path()};
    status::Authenticator authenticator{{}, {}};
    status::ConsoleApplication application{authenticator, false};
    status::NotFoundController notFound{activity, nullptr};
    status::StatusController status{service, activity, notFound};
    status::MetricsController metrics{service, activity, notFound};
};

// Reads one sample from the metrics text. It searches for "\n" + name + " ", so the name must
// match whole and cannot be on the first line. start skips that newline and the space, and the
// value runs to the next newline. For example, "\npelnor_price_table_rows 1\n" gives 1. A missing
// sample gives -1.
double Sample(const QByteArray& text, const QByteArray& name) {
    const qsizetype at = text.indexOf("\n" + name + " ");
    if (at < 0) return -1;
    const qsizetype start = at + name.size() + 2;
    return text.mid(start, text.indexOf('\n', start) - start).toDouble();
}

TEST_F(StatusControllers, HealthAndMetricsFollowTheFirstLoad) {
    // startUp begins the first load, which hangs in whileLoading. Meanwhile /healthz answers 503
    // and reload_running reads 1. After releaseLoad the answer is 200 "ok", with one successful
    // reload, one row, and a last-success time above 1.7e9 seconds.
    service.startUp();
    const Reply loading = get("/healthz");
    EXPECT_EQ(loading.status, 503);
    EXPECT_EQ(loading.body, "no price table is in service\n");
    const QByteArray during = get("/metrics").body;
    EXPECT_EQ(Sample(during, "pelnor_reload_running"), 1) << during.toStdString();
    EXPECT_EQ(Sample(during, "pelnor_reloads_total{result=\"ok\"}"), 0);

    releaseLoad();
    const Reply ready = get("/healthz");
    EXPECT_EQ(ready.status, 200);
    EXPECT_EQ(ready.body, "ok\n");
    const QByteArray after = get("/metrics").body;
    EXPECT_EQ(Sample(after, "pelnor_reload_running"), 0) << after.toStdString();
    EXPECT_EQ(Sample(after, "pelnor_reloads_total{result=\"ok\"}"), 1);
    EXPECT_EQ(Sample(after, "pelnor_price_table_rows"), 1);
    EXPECT_GT(Sample(after, "pelnor_last_reload_success_timestamp_seconds"), 1.7e9);
    EXPECT_TRUE(after.contains("# TYPE pelnor_queries_total counter")) << after.toStdString();
}

// Runs this thread's events (where the store hands its results back) until the condition holds.
bool Pump(const std::function<bool()>& condition) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

TEST_F(StatusControllers, AFailingStoreDegradesTheHealthShowsEverywhereAndTheListWaitsForItsWorker) {
    status::NotFoundStore::Options quick;
    quick.flushInterval = std::chrono::milliseconds(50);
    // This store's folder does not exist yet, so every write fails until it is made. The
    // controllers built here use this store instead of the fixture's nullptr.
    status::NotFoundStore store(dir.path() / "later" / "nf.sqlite", quick);  // no such folder yet
    status::NotFoundController codes{activity, &store};
    status::StatusController withStore{service, activity, codes};
    status::MetricsController metricsWithStore{service, activity, codes};
    status::ConsoleApplication app{authenticator, false};
    codes.addRoutes(app);
    withStore.addRoutes(app);
    metricsWithStore.addRoutes(app);
    // Some replies are finished later: when reply.later is set, it is called with a callback, and
    // events are pumped until the worker's reply arrives or 10 s pass.
    const auto ask = [&app](const char* path) {
        Reply reply = app.answer(
            Request{Method::Get, QString::fromLatin1(path), {}, {{"Host", "localhost:7731"}}, {}, "127.0.0.1"});
        if (!reply.later) return reply;
        std::optional<Reply> ready;
        reply.later([&ready](Reply r) { ready = std::move(r); });
        EXPECT_TRUE(Pump([&] { return ready.has_value(); })) << "the list never came back from the worker";
        return ready.value_or(Reply{});
    };
    service.startUp();
    releaseLoad();
    store.add("789000", 1, std::chrono::system_clock::now());
    // The add alone changes nothing. Pumping lets the 50 ms timer try a write, which fails and
    // turns health to not ok.
    ASSERT_TRUE(Pump([&] { return !store.health().ok; }));

    const Reply degraded = ask("/healthz");
    // The failing store does not fail the health check: /healthz stays 200, with a body starting
    // "degraded:" and naming the path.
    EXPECT_EQ(degraded.status, 200) << "the prices are served without the store";
    EXPECT_TRUE(degraded.body.startsWith("degraded: the store of codes not found: ")) << degraded.body.toStdString();
    EXPECT_TRUE(degraded.body.contains("later/nf.sqlite")) << degraded.body.toStdString();
    const QJsonObject state = QJsonDocument::fromJson(ask("/api/status").body).object();
    EXPECT_TRUE(state["notFoundStore"].toString().contains("later/nf.sqlite"))
        << state["notFoundStore"].toString().toStdString();
    const QJsonObject detail = state["notFoundStoreDetail"].toObject();
    EXPECT_FALSE(detail["ok"].toBool(true));
    EXPECT_GE(detail["failures"].toInteger(), 1);
    // waiting 1 is the single add, kept for a later write.
    EXPECT_EQ(detail["waiting"].toInteger(), 1) << "the answer is kept for later";
    const QByteArray failing = ask("/metrics").body;
    EXPECT_EQ(Sample(failing, "pelnor_not_found_store_ok"), 0) << failing.toStdString();
    EXPECT_GE(Sample(failing, "pelnor_not_found_store_failures_total"), 1);
    EXPECT_EQ(Sample(failing, "pelnor_not_found_store_waiting"), 1);
    EXPECT_TRUE(failing.contains("# TYPE pelnor_not_found_answers_lost_total counter")) << failing.toStdString();
    // A list cannot be read while the file cannot be opened, so the answer is 503 with "cannot
    // answer".
    const Reply cannot = ask("/api/not-found");
    EXPECT_EQ(cannot.status, 503);
    EXPECT_TRUE(cannot.body.contains("cannot answer")) << cannot.body.toStdString();

    // Once the folder exists, writeNow succeeds and every view turns back. /healthz says "ok" and
    // status says "ok". The list is 200 with X-Total-Count 1, and the metrics show ok 1, one code
    // and nothing waiting.
    std::filesystem::create_directory(dir.path() / "later");
    EXPECT_TRUE(store.writeNow());
    ASSERT_TRUE(Pump([&] { return store.health().ok; }));
    EXPECT_EQ(ask("/healthz").body, "ok\n");
    EXPECT_EQ(QJsonDocument::fromJson(ask("/api/status").body).object()["notFoundStore"].toString(), "ok");
    const Reply list = ask("/api/not-found");
    EXPECT_EQ(list.status, 200) << list.body.toStdString();
    EXPECT_EQ(list.header("X-Total-Count"), "1");
    EXPECT_EQ(QJsonDocument::fromJson(list.body).array().at(0).toObject()["code"].toString(), "789000");
    const QByteArray working = ask("/metrics").body;
    EXPECT_EQ(Sample(working, "pelnor_not_found_store_ok"), 1) << working.toStdString();
    EXPECT_EQ(Sample(working, "pelnor_not_found_store_codes"), 1);
    EXPECT_EQ(Sample(working, "pelnor_not_found_store_waiting"), 0);
}

// With the fixture's notFound built on nullptr, the list answers 503. Status names the store "off"
// and has no detail, and the metrics carry no sample of the store at all.
TEST_F(StatusControllers, WithCountingOffTheStoreIsNamedOffAndHasNoMetrics) {
    EXPECT_EQ(get("/api/not-found").status, 503);
    const QJsonObject state = QJsonDocument::fromJson(get("/api/status").body).object();
    EXPECT_EQ(state["notFoundStore"].toString(), "off");
    EXPECT_FALSE(state.contains("notFoundStoreDetail"));
    EXPECT_FALSE(get("/metrics").body.contains("pelnor_not_found_store")) << "a store that is not there is not failing";
}

// The routes a front end attached to the service pages, finds and sets through.
class PricesRoutes : public ::testing::Test {
protected:
    // Loads four rows and waits for the load, so each test starts with the table in service.
    PricesRoutes() {
        // Rows in the table's order (by description); "Leite" twice, so a find goes round to the first.
        database.rows = {{"789", "Cafe Torrado", "          4,50"},
                         {"555", "Leite Desnatado", "          3,10"},
                         {"123", "Leite Integral", "          3,20"},
                         {"900", "P\xC3O DE QUEIJO", "          9,90"}};  // code page 1252: PÃO
        prices.addRoutes(application);
        service.startUp();
        service.waitForLoad();
    }

    // A POST carries application/json, so a route that demands a JSON body accepts it. The query
    // text goes through QUrlQuery, which decodes percent escapes.
    Reply ask(Method method, const QString& path, const QString& query = {}, const QByteArray& body = {}) {
        Request request{method, path, QUrlQuery(query), {{"Host", "localhost:7731"}}, body, "127.0.0.1"};
        if (method == Method::Post) request.headers.emplace_back("Content-Type", "application/json");
        return application.answer(request);
    }
    QJsonObject json(const Reply& reply) { return QJsonDocument::fromJson(reply.body).object(); }

    testsupport::TempDir dir;
    testsupport::FakeLibrary library;
    testsupport::FakeDatabase database;
    testsupport::ScriptedPrompt prompt;
    testsupport::NullProgress progress;
    status::Activity activity;
    terminal::Service service{library, database, prompt, activity, progress, dir.path()};
    status::Authenticator authenticator{{}, {}};
    status::ConsoleApplication application{authenticator, false};
    status::PricesController prices{service, activity};
};

TEST_F(PricesRoutes, APageIsTheTableInServiceFromItsOffsetAndAReloadMakesItStale) {
    // Offset 1 with limit 2 gives rows 1 and 2, codes 555 and 123. rows is the size of the whole
    // table, 4, not of the page. Each item is an array of code, description and price text, and
    // the header starts with "BarCode".
    const QJsonObject page = json(ask(Method::Get, "/api/prices", "offset=1&limit=2"));
    EXPECT_EQ(page["rows"].toInt(), 4);
    EXPECT_TRUE(page["loaded"].toBool());
    EXPECT_EQ(page["header"].toArray().at(0).toString(), "BarCode");
    const QJsonArray items = page["items"].toArray();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items.at(0).toArray().at(0).toString(), "555");
    EXPECT_EQ(items.at(1).toArray().at(2).toString(), "          3,20");
    // Texts of the database (code page 1252) arrive as UTF-8.
    const QJsonArray tail = json(ask(Method::Get, "/api/prices", "offset=3"))["items"].toArray();
    ASSERT_EQ(tail.size(), 1);
    EXPECT_EQ(tail.at(0).toArray().at(1).toString(), QString::fromUtf8("PÃO DE QUEIJO"));
    // Offset 4 equals the row count and yields an empty items array, not an error.
    EXPECT_EQ(json(ask(Method::Get, "/api/prices", "offset=4"))["items"].toArray().size(), 0);

    // generation grows with a reload, so a client holding an older value knows its pages are
    // stale.
    const int before = page["generation"].toInt();
    service.reloadPrices();
    service.waitForLoad();
    EXPECT_GT(json(ask(Method::Get, "/api/prices", "limit=1"))["generation"].toInt(), before);
}

TEST_F(PricesRoutes, RefusesAPageOrAFindItCannotTellApart) {
    struct Case {
        const char* path;
        const char* query;
    };
    // Each request must get 400 with a non-empty error. The inputs are a negative offset, a limit
    // over 1000, a limit that is not a number, an offset of 99999999999, a find with no text or
    // empty text, text that the code page cannot hold, and after=-2.
    for (const Case& c :
         {Case{"/api/prices", "offset=-1"}, Case{"/api/prices", "limit=1001"}, Case{"/api/prices", "limit=ten"},
          Case{"/api/prices", "offset=99999999999"}, Case{"/api/prices/find", ""}, Case{"/api/prices/find", "text="},
          Case{"/api/prices/find", "text=%CE%A9"},  // Ω: not in code page 1252
          Case{"/api/prices/find", "text=leite&after=-2"}}) {
        const Reply reply = ask(Method::Get, QString::fromLatin1(c.path), QString::fromLatin1(c.query));
        EXPECT_EQ(reply.status, 400) << c.path << "?" << c.query << " " << reply.body.toStdString();
        EXPECT_FALSE(json(reply)["error"].toString().isEmpty()) << c.path << "?" << c.query;
    }
}

TEST_F(PricesRoutes, TheFindIsTheCoresFromTheRowAfterAndRoundAgain) {
    struct Case {
        const char* query;
        QJsonValue row;
        bool inCode;
    };
    // row is the index of the match. The search starts after the row given in after and wraps
    // round, so "leite" after 2, or after 99, finds row 1 again. Matching ignores case. "12"
    // matches code 123 with inCode true, "pão" matches "PÃO", and no match gives row null.
    for (const Case& c : {Case{"text=LEITE", 1, false}, Case{"text=leite&after=1", 2, false},
                          Case{"text=leite&after=2", 1, false},                       // round to the first again
                          Case{"text=12", 2, true}, Case{"text=p%C3%A3o", 3, false},  // ã folds like Ã
                          Case{"text=leite&after=99", 1, false}, Case{"text=arroz", QJsonValue(), false}}) {
        const QJsonObject found = json(ask(Method::Get, "/api/prices/find", QString::fromLatin1(c.query)));
        EXPECT_EQ(found["row"], c.row) << c.query;
        EXPECT_EQ(found["inCode"].toBool(), c.inCode) << c.query;
    }
}

TEST_F(PricesRoutes, TheCurrencyIsSetWithinWhatAnAnswerCarries) {
    // The currency is kept in the code page, so "€" is stored as byte 0x80. Each refusal gets 422:
    // Ω (not in the code page), a number, a missing field, or 101 characters. None of them changes
    // the stored value, while exactly 100 characters is accepted.
    EXPECT_EQ(ask(Method::Post, "/api/currency", {}, R"({"currency":"US$"})").status, 200);
    EXPECT_EQ(service.currency(), "US$");
    EXPECT_EQ(ask(Method::Post, "/api/currency", {}, R"({"currency":"€"})").status, 200);
    EXPECT_EQ(service.currency(), "\x80");  // the euro sign of code page 1252
    for (const QByteArray& refused : {QByteArray(R"({"currency":"Ω"})"), QByteArray(R"({"currency":7})"),
                                      QByteArray("{}"), R"({"currency":")" + QByteArray(101, 'R') + R"("})"}) {
        const Reply reply = ask(Method::Post, "/api/currency", {}, refused);
        EXPECT_EQ(reply.status, 422) << refused.toStdString();
    }
    EXPECT_EQ(service.currency(), "\x80");
    EXPECT_EQ(ask(Method::Post, "/api/currency", {}, R"({"currency":")" + QByteArray(100, 'R') + R"("})").status, 200);
}

TEST_F(PricesRoutes, StartIsRefusedWhileTheTerminalServerListens) {
    // After the fixture's startUp, startEnabled is false, and POST /api/start answers 409 with
    // that exact error text.
    ASSERT_FALSE(service.startEnabled());
    const Reply reply = ask(Method::Post, "/api/start", {}, "{}");
    EXPECT_EQ(reply.status, 409);
    EXPECT_EQ(json(reply)["error"].toString(), "the terminal server is listening already");
}

}  // namespace
