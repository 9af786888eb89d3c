// The status and metrics controllers over a real core with a stand-in library and database, no socket:
// what /healthz and /metrics say while the first load still runs and once it is in.
#include <gtest/gtest.h>

#include <future>
#include <string>

#include "status/activity.h"
#include "status/authenticator.h"
#include "status/console_application.h"
#include "status/metrics_controller.h"
#include "status/not_found_controller.h"
#include "status/status_controller.h"
#include "support/temp_dir.h"
#include "terminal/fake_library.h"
#include "terminal/recorders.h"
#include "terminal/service.h"

namespace {

using status::Method;
using status::Reply;
using status::Request;

class StatusControllers : public ::testing::Test {
protected:
    StatusControllers() {
        database.rows = {{"789", "Cafe", "          4,50"}};
        database.whileLoading = [this] { held.wait(); };
        status.addRoutes(application);
        metrics.addRoutes(application);
    }
    ~StatusControllers() override {
        if (!released) release.set_value();
        service.waitForLoad();
    }

    Reply get(const char* path) {
        return application.answer(
            Request{Method::Get, QString::fromLatin1(path), {}, {{"Host", "localhost:7731"}}, {}, "127.0.0.1"});
    }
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

double Sample(const QByteArray& text, const QByteArray& name) {
    const qsizetype at = text.indexOf("\n" + name + " ");
    if (at < 0) return -1;
    const qsizetype start = at + name.size() + 2;
    return text.mid(start, text.indexOf('\n', start) - start).toDouble();
}

TEST_F(StatusControllers, HealthAndMetricsFollowTheFirstLoad) {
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

}  // namespace
