// The service core on the real terminal-server library, configuring a simulated terminal that runs as
// its own process on loopback.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <thread>

#include "child_process.h"
#include "support/temp_dir.h"
#include "terminal/fake_library.h"
#include "terminal/qx_library.h"
#include "terminal/recorders.h"
#include "terminal/service.h"

namespace {

using namespace std::chrono_literals;
using terminal::Indicator;
using terminal::IndicatorState;

const std::filesystem::path kTerminal = PELNOR_TERMINAL;

class ConfigExchangeEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        // The library reads its settings once per process, so a start cannot be retried on another port
        // here; the port is one that no connection or port-0 bind of another test can take meanwhile.
        port = testsupport::FreeLoopbackPort();
        home.write("qx730pel.ini", "[SERVER]\nPort=" + std::to_string(port) + "\nBindAddress=127.0.0.1\n");
        ::setenv("PELNOR_HOME", home.path().c_str(), 1);
    }

    // Runs service ticks, as the 10 ms timer would, until done() holds or the deadline passes.
    bool tickUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 10s) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            service.tick();
            std::this_thread::sleep_for(2ms);
        }
        return true;
    }

    testsupport::TempDir home;
    int port = 0;
    terminal::QxLibrary library;
    testsupport::FakeDatabase database;
    testsupport::ScriptedPrompt prompt;
    testsupport::RecordingView view;
    testsupport::NullProgress progress;
    terminal::Service service{library, database, prompt, view, progress, home.path()};
};

TEST_F(ConfigExchangeEndToEnd, ReadsAndWritesTheRecordsOfARunningTerminal) {
    service.startUp();
    ASSERT_EQ(view.log.back(), "Server started successfully.") << ::testing::PrintToString(prompt.boxes);
    testsupport::ChildProcess terminalProcess(
        kTerminal, {"run", "--host", "127.0.0.1", "--port", std::to_string(port), "--name", "Caixa 7"});
    ASSERT_TRUE(tickUntil([&] {
        service.refreshTerminals();
        return service.terminals().selected() > 0;
    })) << terminalProcess.errors();
    ASSERT_EQ(view.rows.size(), 1u);
    EXPECT_TRUE(view.rows[0].starts_with("127.0.0.1:")) << view.rows[0];

    service.requestUpdateConfig();
    EXPECT_EQ(service.config().state(Indicator::UpdateConfigRead), IndicatorState::Waiting);
    ASSERT_TRUE(
        tickUntil([&] { return service.config().state(Indicator::UpdateConfigRead) == IndicatorState::Confirmed; }));
    EXPECT_EQ(view.update.tcname, "Caixa 7");

    auto fields = view.update;
    fields.tcname = "Caixa 9";
    fields.updserver = "ftp://atualiza.loja.example/pelnor";
    service.sendUpdateConfig(fields);
    EXPECT_EQ(service.config().state(Indicator::UpdateConfigSent), IndicatorState::Waiting);
    ASSERT_TRUE(
        tickUntil([&] { return service.config().state(Indicator::UpdateConfigSent) == IndicatorState::Confirmed; }));
    EXPECT_EQ(view.log.back(), "Response: 0184");

    service.requestUpdateConfig();
    ASSERT_TRUE(
        tickUntil([&] { return service.config().state(Indicator::UpdateConfigRead) == IndicatorState::Confirmed; }));
    EXPECT_EQ(view.update.tcname, "Caixa 9");
    EXPECT_EQ(view.update.updserver, "ftp://atualiza.loja.example/pelnor");

    service.sendParameters({true, false});
    ASSERT_TRUE(
        tickUntil([&] { return service.config().state(Indicator::ParametersSent) == IndicatorState::Confirmed; }));
    service.requestParameters();
    ASSERT_TRUE(
        tickUntil([&] { return service.config().state(Indicator::ParametersRead) == IndicatorState::Confirmed; }));
    EXPECT_TRUE(view.param.dynamicip);
    EXPECT_FALSE(view.param.findserver);
    EXPECT_TRUE(prompt.boxes.empty()) << prompt.boxes.front();
}

}  // namespace
