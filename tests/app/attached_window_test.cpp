// The operator window attached to a running pelnor-serverd: real service (embedded Firebird, the
// terminal-server library, the console on loopback), simulated terminals as processes, the window
// offscreen in this process, working only through the service's console API.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTableView>
#include <QTest>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>

#include "child_process.h"
#include "front/attached_service.h"
#include "http_client.h"
#include "service_home.h"
#include "terminal/recorders.h"
#include "window/main_window.h"

namespace {

using namespace std::chrono_literals;
using testsupport::ChildProcess;
using testsupport::Http;

const std::filesystem::path kServer = PELNOR_SERVERD;
const std::filesystem::path kWindowProgram = PELNOR_SERVER;
const std::filesystem::path kTerminal = PELNOR_TERMINAL;

// One row that a find must reach, far from the first page of the grid.
constexpr const char* kRows = R"(
insert into Produto values (900001, '7891000200200', 'ZZ LEITE PELNOR 1L', 4.99, null, null, null, 'S');
commit;
)";

const QColor kConfirmed(0, 128, 0);
const QColor kTimedOut(255, 0, 0);

QJsonObject Json(const testsupport::HttpReply& reply) {
    return QJsonDocument::fromJson(QByteArray::fromStdString(reply.body)).object();
}

class AttachedWindow : public ::testing::Test {
protected:
    static std::string prepareDatabase() {
        database = std::filesystem::temp_directory_path() / ("attached_window_" + std::to_string(::getpid()));
        std::filesystem::remove_all(database);
        std::filesystem::create_directories(database);
        return testsupport::MakeShopDatabase(database / "shop.fdb", 1500, kRows);
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(database); }

    void SetUp() override {
        static const std::string failure = prepareDatabase();
        ASSERT_EQ(failure, "");
        const auto made = testsupport::MakeServiceHome(
            database / ::testing::UnitTest::GetInstance()->current_test_info()->name(), database / "shop.fdb");
        home = made.dir;
        terminalPort = made.terminalPort;
        consolePort = made.consolePort;
        std::ofstream(home / "pelnor.ini") << "[STATUS]\nPort=" << consolePort << "\n";
    }

    void TearDown() override {
        window.reset();
        terminals.clear();
        service.reset();
    }

    void startService() {
        service = std::make_unique<ChildProcess>(kServer, std::vector<std::string>{},
                                                 std::vector<std::string>{"PELNOR_HOME=" + home.string(), "LC_ALL=C"});
        ASSERT_TRUE(service->waitForOutput("Web console on ", 30s)) << service->output() << service->errors();
        ASSERT_TRUE(QTest::qWaitFor([&] { return Http(consolePort, "GET", "/healthz").status == 200; }, 30000));
    }

    ChildProcess& startTerminal(const std::string& name) {
        terminals.push_back(std::make_unique<ChildProcess>(
            kTerminal, std::vector<std::string>{"run", "--host", "127.0.0.1", "--port", std::to_string(terminalPort),
                                                "--name", name}));
        return *terminals.back();
    }

    void openWindow(const std::string& token = {}) {
        const front::ServiceAddress address{QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(consolePort)), token};
        window = std::make_unique<window::TFLumevar>(
            prompt, [&](terminal::ServiceView& view, catalogue::ProgressReporter& progress) {
                return std::make_unique<front::AttachedService>(address, view, progress, prompt, home);
            });
        window->startUp();
        window->show();
    }

    template <class Widget>
    Widget* find(const char* name) {
        auto* widget = window->findChild<Widget*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    QString statusLine() { return find<QLabel>("LabLoadStatus")->text(); }
    QString logText() { return find<QPlainTextEdit>("MemoRecv")->toPlainText(); }
    // As the operator sees it: the painted colour in the middle of the light.
    QColor colour(const char* shape) {
        QWidget* widget = find<QWidget>(shape);
        return widget->grab().toImage().pixelColor(widget->width() / 2, widget->height() / 2);
    }
    void click(const char* button) { find<QPushButton>(button)->click(); }

    // The row of the list whose text names this terminal; -1 until the list shows it.
    int rowOf(const std::string& name) {
        auto* list = find<QListWidget>("ListBConec");
        for (int row = 0; row < list->count(); ++row)
            if (list->item(row)->text().endsWith(QString::fromStdString(" " + name))) return row;
        return -1;
    }
    void choose(const std::string& name) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return rowOf(name) >= 0; }, 10000)) << name;
        find<QListWidget>("ListBConec")->setCurrentRow(rowOf(name));
    }
    // Reads the terminal's network record into the Ethernet group and waits until it is there.
    void readNetwork(const std::string& name) {
        choose(name);
        click("BtnGetCfg");
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return find<QLabel>("LabCfgReadFrom")->text().contains(QString::fromStdString("(" + name + ")")); },
            10000))
            << find<QLabel>("LabCfgReadFrom")->text().toStdString();
    }

    static inline std::filesystem::path database;
    std::filesystem::path home;
    int terminalPort = 0;
    int consolePort = 0;
    testsupport::ScriptedPrompt prompt;
    std::unique_ptr<ChildProcess> service;
    std::vector<std::unique_ptr<ChildProcess>> terminals;
    std::unique_ptr<window::TFLumevar> window;
};

TEST_F(AttachedWindow, ShowsTheServiceAsItHappensAndWorksThroughIt) {
    startService();
    startTerminal("Caixa1");
    startTerminal("Caixa2");
    openWindow();
    const QString where = QStringLiteral("http://127.0.0.1:%1/").arg(consolePort);

    // Which service the figures are of: the status line and the title say so.
    ASSERT_TRUE(QTest::qWaitFor([&] { return statusLine().contains(QStringLiteral("rows; last load ended")); }, 10000))
        << statusLine().toStdString();
    EXPECT_TRUE(statusLine().startsWith(QStringLiteral("Attached to the service at ") + where))
        << statusLine().toStdString();
    EXPECT_TRUE(window->windowTitle().endsWith(where)) << window->windowTitle().toStdString();

    // The log: what the service wrote before the window came, then what happens from now on.
    EXPECT_TRUE(logText().contains(QStringLiteral("Server started successfully."))) << logText().toStdString();
    const auto scan = testsupport::Run(
        kTerminal, {"query", "--host", "127.0.0.1", "--port", std::to_string(terminalPort), "7891000200200"});
    ASSERT_EQ(scan.status, 0) << scan.errors;
    EXPECT_TRUE(QTest::qWaitFor([&] { return logText().contains(QStringLiteral("#7891000200200")); }, 5000))
        << logText().toStdString();

    // The terminals, with the names from their hellos.
    EXPECT_TRUE(QTest::qWaitFor([&] { return rowOf("Caixa1") >= 0 && rowOf("Caixa2") >= 0; }, 10000));

    // The grid: the table in service, as the window with its own core shows it (an empty row after the
    // data), pages fetched as they come into view.
    const QJsonObject status = Json(Http(consolePort, "GET", "/api/status"));
    const int rows = status["rows"].toInt();
    ASSERT_GT(rows, 1000);
    auto* grid = find<QTableView>("StringGrid1");
    const auto cellText = [&](int row, int column) { return grid->model()->index(row, column).data().toString(); };
    EXPECT_EQ(grid->model()->rowCount(), rows + 1);
    EXPECT_EQ(cellText(rows, 0), "");
    EXPECT_TRUE(QTest::qWaitFor([&] { return !cellText(0, 0).isEmpty(); }, 5000));
    grid->scrollToBottom();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !cellText(rows - 1, 0).isEmpty(); }, 5000));
    const QJsonArray last =
        Json(Http(consolePort, "GET", "/api/prices?offset=" + std::to_string(rows - 1) + "&limit=1"))["items"]
            .toArray()
            .at(0)
            .toArray();
    EXPECT_EQ(cellText(rows - 1, 0), last.at(0).toString());
    EXPECT_EQ(cellText(rows - 1, 2), last.at(2).toString().trimmed());

    // The find is the service's: it lands on the row, wherever it is in the table.
    grid->scrollToTop();
    QTest::keyClick(window.get(), Qt::Key_F, Qt::ControlModifier);
    auto* findBox = find<QLineEdit>("EdtFind");
    ASSERT_TRUE(findBox->isVisible());
    findBox->setText(QStringLiteral("leite pelnor"));
    QTest::keyClick(findBox, Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return grid->currentIndex().isValid() && cellText(grid->currentIndex().row(), 0) == "7891000200200"; },
        5000));

    // A record read from Caixa1, edited and sent back to it: no question, and the terminal has it.
    readNetwork("Caixa1");
    EXPECT_EQ(colour("Shape7"), kConfirmed);
    find<QLineEdit>("Edit19")->setText(QStringLiteral("Oferta do dia"));
    click("BtnSendCfg");
    EXPECT_EQ(prompt.boxes, std::vector<std::string>{});
    find<QLineEdit>("Edit19")->clear();
    readNetwork("Caixa1");
    EXPECT_TRUE(QTest::qWaitFor([&] { return find<QLineEdit>("Edit19")->text() == "Oferta do dia"; }, 5000));

    // The same values to Caixa2: the service's question comes first, and No sends nothing.
    choose("Caixa2");
    click("BtnSendCfg");
    ASSERT_EQ(prompt.boxes.size(), 1u);
    EXPECT_TRUE(prompt.boxes[0].starts_with("confirm: Ethernet: these values were read from ")) << prompt.boxes[0];
    EXPECT_NE(prompt.boxes[0].find("(Caixa1)"), std::string::npos) << prompt.boxes[0];
    readNetwork("Caixa2");
    EXPECT_NE(find<QLineEdit>("Edit19")->text(), QStringLiteral("Oferta do dia"));

    // Reload from the window, asked of the service over its console: the window's status line follows.
    const QString before = statusLine();
    click("BtnProdRel");
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const QJsonValue reload = Json(Http(consolePort, "GET", "/api/status"))["lastReload"];
            return reload["trigger"].toString() == "console";
        },
        20000));
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return logText().contains(QStringLiteral("Price table reloaded (console)")); }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return statusLine() != before && !statusLine().contains("loading"); }, 5000))
        << statusLine().toStdString();
}

TEST_F(AttachedWindow, AnExchangeWithATerminalThatDoesNotAnswerEndsInATimeOut) {
    startService();
    ChildProcess& silent = startTerminal("Caixa1");
    openWindow();
    choose("Caixa1");
    silent.signal(SIGSTOP);
    click("BtnGetUpdConfig");
    // The service's own time-out (10 s), shown by the window as the service reports it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return colour("Shape5") == kTimedOut; }, 20000));
    EXPECT_TRUE(
        logText().contains(QStringLiteral("did not answer the request of its update configuration within 10 s")))
        << logText().toStdString();
    silent.signal(SIGCONT);
}

TEST_F(AttachedWindow, ASendToATerminalThatLeftGoesToNoOtherTerminal) {
    startService();
    startTerminal("Caixa1");
    ChildProcess& leaving = startTerminal("Caixa2");
    openWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return rowOf("Caixa1") >= 0 && rowOf("Caixa2") >= 0; }, 10000));
    readNetwork("Caixa1");
    const QString caixa1Text = find<QLineEdit>("Edit19")->text();
    readNetwork("Caixa2");
    find<QLineEdit>("Edit19")->setText(QStringLiteral("Para a Caixa2"));
    leaving.signal(SIGKILL);
    (void)leaving.wait(5s);
    prompt.boxes.clear();
    click("BtnSendCfg");
    // Refused by the service, or, once the list moved on, asked about and answered No: never sent.
    ASSERT_EQ(prompt.boxes.size(), 1u);
    EXPECT_TRUE(prompt.boxes[0].find("is not connected any more; nothing was sent.") != std::string::npos ||
                prompt.boxes[0].starts_with("confirm: "))
        << prompt.boxes[0];
    // The list moves on from the terminal the operator chose, and the log says so, as in process.
    EXPECT_TRUE(QTest::qWaitFor([&] { return logText().contains(QStringLiteral(" left; the list selects ")); }, 10000))
        << logText().toStdString();
    readNetwork("Caixa1");
    EXPECT_EQ(find<QLineEdit>("Edit19")->text(), caixa1Text);
}

TEST_F(AttachedWindow, TheCurrencyTypedIsTheServicesAnswersAsTyped) {
    startService();
    openWindow();
    auto* currency = find<QLineEdit>("EdtCurrency");
    ASSERT_TRUE(QTest::qWaitFor([&] { return statusLine().contains(QStringLiteral("rows; last load ended")); }, 10000));
    currency->selectAll();
    QTest::keyClicks(currency, QStringLiteral("US$"));  // one change a key, in the order typed
    const auto answer = [&] {
        return testsupport::Run(
                   kTerminal, {"query", "--host", "127.0.0.1", "--port", std::to_string(terminalPort), "7891000200200"})
            .output;
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return answer().find("\tUS$") != std::string::npos; }, 5000)) << answer();
    EXPECT_EQ(currency->text(), QStringLiteral("US$"));
}

TEST_F(AttachedWindow, SaysWhenTheServiceGoesAndAttachesAgainWhenItIsBack) {
    startService();
    openWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return logText().contains("Server started successfully."); }, 10000));
    service->signal(SIGTERM);
    ASSERT_TRUE(service->wait(20s).has_value());
    EXPECT_TRUE(QTest::qWaitFor([&] { return statusLine().contains("does not answer; trying again"); }, 10000))
        << statusLine().toStdString();
    startService();
    EXPECT_TRUE(QTest::qWaitFor([&] { return statusLine().startsWith("Attached to the service at "); }, 15000))
        << statusLine().toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return find<QTableView>("StringGrid1")->model()->rowCount() > 1000; }, 5000));
    // The new run's log follows the old one's in the window: its lines are new, though their texts are not.
    EXPECT_EQ(logText().count(QStringLiteral("Server started successfully.")), 2) << logText().toStdString();
}

TEST_F(AttachedWindow, UsesTheConsolesTokenAndSaysWhyWithoutIt) {
    const std::string token = "q3Vf8Zr1Kx0mB6tYc2Lp9Wn4Hs7Ud5Ae";
    std::ofstream(home / "pelnor.ini") << "[STATUS]\nPort=" << consolePort << "\nToken=" << token << "\n";
    service = std::make_unique<ChildProcess>(kServer, std::vector<std::string>{},
                                             std::vector<std::string>{"PELNOR_HOME=" + home.string(), "LC_ALL=C"});
    ASSERT_TRUE(service->waitForOutput("Web console on ", 30s)) << service->output() << service->errors();

    openWindow();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return logText().contains("HTTP 401: the service asks for a token, and pelnor.ini [STATUS] Token"); },
        10000))
        << logText().toStdString();
    EXPECT_TRUE(statusLine().contains("does not answer; trying again")) << statusLine().toStdString();

    window.reset();
    openWindow(token);
    EXPECT_TRUE(QTest::qWaitFor([&] { return statusLine().startsWith("Attached to the service at "); }, 10000))
        << statusLine().toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return find<QTableView>("StringGrid1")->model()->rowCount() > 1000; }, 5000));
}

// The program itself: with the service running it opens attached, and ends on SIGTERM.
TEST_F(AttachedWindow, TheProgramOpensAttachedWhenTheServiceAnswers) {
    startService();
    ChildProcess program(kWindowProgram, {}, {"PELNOR_HOME=" + home.string(), "QT_QPA_PLATFORM=offscreen", "LC_ALL=C"});
    EXPECT_TRUE(program.waitForOutput(
        "pelnor-server: attached to the service at http://127.0.0.1:" + std::to_string(consolePort) + "/", 15s))
        << program.output() << program.errors();
    // The service still serves the terminals alone: the window took no port and no database.
    EXPECT_TRUE(QTest::qWaitFor([&] { return Http(consolePort, "GET", "/healthz").status == 200; }, 5000));
    program.signal(SIGTERM);
    EXPECT_EQ(program.wait(10s), std::optional<int>(0)) << program.errors();
}

}  // namespace
