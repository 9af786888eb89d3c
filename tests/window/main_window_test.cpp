/*
 * Tests the terminal-query server's main window with GoogleTest and QTest, over a scripted
 * FakeLibrary wrapped by FailingLibrary, a fake shop database and a scripted operator prompt.
 * WindowTest builds the window lazily in window(), so a test can change databaseInUse, database
 * fields or terminal names before the first call; startUp() then runs start-up and waits until the
 * first price load is in service. Tests reach widgets by object name through find(), push queries,
 * records and responses into the library's queues, and wait up to kDeadlineMs for the service
 * timers to act on them. Parametrised suites cover message boxes, configuration groups, refused
 * fields, price column widths and currency texts, and some tests swap in a real QtPrompt whose
 * boxes BoxAnswerer answers from inside their own event loops.
 */
#include "window/main_window.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTextBlock>
#include <QTimer>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <thread>

#include "catalogue/price_rows.h"
#include "catalogue/price_table.h"
#include "support/temp_dir.h"
#include "terminal/fake_library.h"
#include "terminal/recorders.h"
#include "terminal/service.h"
#include "window/indicator_shape.h"
#include "window/qt_prompt.h"
#include "window/qt_text.h"

// Readable failures for the Qt values the tests compare.
void PrintTo(const QColor& colour, std::ostream* out) {
    *out << colour.name().toStdString();
}
// The quotes make leading or trailing spaces visible in a failure message, which matters for the
// space-padded prices the tests compare.
void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace {

using testsupport::FakeLibrary;
using window::TFLumevar;

// Every waitFor, refreshTerminals and window-activation wait gives up after this many
// milliseconds; the log tests pass their own longer limit for thousands of lines.
constexpr int kDeadlineMs = 5000;
// The exact colours an indicator's centre pixel must show: green once an exchange completes,
// yellow while a request or send waits for its reply, neutral before any exchange.
const QColor kGreen(0, 128, 0);
const QColor kNeutral(192, 192, 192);  // no exchange yet
const QColor kYellow(255, 255, 0);
// The five indicators of the configuration page, in the order the colour loops and colours()
// sample them.
const char* const kShapes[] = {"Shape5", "Shape6", "Shape7", "Shape8", "Shape9"};

// Forwards to the scripted library; armed, its next response poll fails as a broken link would,
// so a tick raises the general error report.
class FailingLibrary final : public terminal::Library {
public:
    // Holds a reference only, so the wrapped library must outlive this object; the fixture
    // declares library before failing, which gives that order.
    explicit FailingLibrary(FakeLibrary& inner) : m_inner(inner) {}
    // One-shot: the flag is cleared before the throw, so exactly one service tick fails and the
    // following polls reach the inner library again.
    bool failNextPoll = false;

    // All calls except GetResponseCtr and terminalName go straight through, so the fake's queues
    // and call records remain the test's view of the traffic.
    int32_t vInitialize() override { return m_inner.vInitialize(); }
    uint32_t dll_version() override { return m_inner.dll_version(); }
    int32_t tc_startserver() override { return m_inner.tc_startserver(); }
    int32_t GetTabConectados(int32_t one, TabConectados* t) override { return m_inner.GetTabConectados(one, t); }
    int32_t TCinet_ntoa(uint32_t a, char* b, int32_t s) override { return m_inner.TCinet_ntoa(a, b, s); }
    int32_t bReceiveBarcode(int32_t* t, int32_t* u, char** b, int32_t* l) override {
        return m_inner.bReceiveBarcode(t, u, b, l);
    }
    int32_t bSendProdPrice(int32_t t, const char* d, int32_t dc, const char* p, int32_t pc) override {
        return m_inner.bSendProdPrice(t, d, dc, p, pc);
    }
    int32_t bReceiveParam(stparam** r) override { return m_inner.bReceiveParam(r); }
    int32_t bReceiveUpdConfig(stupdconfig** r) override { return m_inner.bReceiveUpdConfig(r); }
    int32_t bReceiveConfig(stconfig** r) override { return m_inner.bReceiveConfig(r); }
    int32_t bPedeParam(int32_t id) override { return m_inner.bPedeParam(id); }
    int32_t bPedeUpdConfig(int32_t id) override { return m_inner.bPedeUpdConfig(id); }
    int32_t bPedeConfig(int32_t id) override { return m_inner.bPedeConfig(id); }
    int32_t bMandaParam(const stparam* r) override { return m_inner.bMandaParam(r); }
    int32_t bMandaUpdConfig(const stupdconfig* r) override { return m_inner.bMandaUpdConfig(r); }
    int32_t bMandaConfig(const stconfig* r) override { return m_inner.bMandaConfig(r); }
    // Names come only from this map, never from the inner library; an unknown id yields an empty
    // string, which the window shows as no name and no tooltip.
    std::string terminalName(int32_t id) override { return names.count(id) ? names.at(id) : std::string(); }
    std::map<int32_t, std::string> names;  // what each terminal said in its hello

    // The exception text is what the window's general error report must show, with a closing
    // period added, as ModalBoxTest's tick case expects.
    int32_t GetResponseCtr(int32_t* t, int32_t* c) override {
        if (failNextPoll) {
            failNextPoll = false;
            throw std::runtime_error("Link to the terminal server lost");
        }
        return m_inner.GetResponseCtr(t, c);
    }

private:
    FakeLibrary& m_inner;
};

// Answers every real message box that opens while it lives, from inside the box's own event loop.
class BoxAnswerer final {
public:
    // A modal QMessageBox runs its own event loop, so this 5 ms timer keeps firing while the box
    // is open and the answer runs inside it; the answer must close the box, or the next tick finds
    // the same box again.
    explicit BoxAnswerer(std::function<void(QMessageBox&)> answer) : m_answer(std::move(answer)) {
        QObject::connect(&m_poll, &QTimer::timeout, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                ++boxes;
                m_answer(*box);
            }
        });
        m_poll.start(5);
    }
    // Counts timer ticks that found an open box; it equals the number of boxes only because each
    // answer closes the box it was given.
    int boxes = 0;

private:
    std::function<void(QMessageBox&)> m_answer;
    // Owned by the answerer and destroyed with it, so the captured this is never used after the
    // answerer's scope ends.
    QTimer m_poll;
};

class WindowTest : public ::testing::Test {
protected:
    // Prices are padded with leading spaces as the loader delivers them; with these two rows the
    // grid shows three, the last one empty.
    WindowTest() { database.rows = {{"789", "Cafe Torrado", "          4,50"}, {"123", "Leite", "          3,20"}}; }
    // The window is destroyed before any member, while the library, database, prompt and temporary
    // directory it refers to still exist.
    ~WindowTest() override { m_window.reset(); }

    // The window over the scripted library, with the scripted prompt unless the test gives a real one.
    TFLumevar& window(terminal::OperatorPrompt* realPrompt = nullptr) {
        // Built on first use, so settings made before the first window() call take effect; it is
        // given failing rather than library, so every library call can be made to fail.
        if (!m_window)
            m_window = std::make_unique<TFLumevar>(failing, *databaseInUse, realPrompt ? *realPrompt : prompt, m_dir);
        return *m_window;
    }
    // Start-up, and its first load put into service by the service cycle.
    void startUp(terminal::OperatorPrompt* realPrompt = nullptr) {
        // Waits until the service reports no load running, so the grid and the answers already use
        // the first table when startUp returns.
        window(realPrompt).startUp();
        window().show();
        EXPECT_TRUE(waitFor([&] { return !window().service().loadRunning(); }));
    }

    template <class Widget = QWidget>
    Widget* find(const char* name) {
        // findChild searches all descendants, not only direct children, and also finds non-widget
        // objects such as the QTimer children when Widget names that type.
        auto* widget = window().findChild<Widget*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    // A real mouse event rather than a call to click(), so a disabled or hidden button ignores it
    // just as it would ignore the operator.
    void click(const char* name) { QTest::mouseClick(find<QAbstractButton>(name), Qt::LeftButton); }
    void showPage(const char* name) {
        auto* pages = find<QTabWidget>("PageControl1");
        pages->setCurrentWidget(find(name));
    }
    QString text(const char* name) { return find<QLineEdit>(name)->text(); }
    // What the operator sees of an indicator: the colour at its centre.
    QColor colour(const char* shape) {
        QWidget* widget = find(shape);
        // Grabbing renders the widget, so the check is on what is actually painted, not on a
        // stored property.
        return widget->grab().toImage().pixelColor(widget->width() / 2, widget->height() / 2);
    }
    QStringList logLines() {
        const QString text = find<QPlainTextEdit>("MemoRecv")->toPlainText();
        // Splitting an empty text would give one empty line, so an empty log is returned as no
        // lines at all, which lets a cleared log compare equal to an empty list.
        return text.isEmpty() ? QStringList{} : text.split(QLatin1Char('\n'));
    }
    // Runs the terminal-list refresh now instead of in 3 seconds.
    void refreshTerminals(int rows) {
        // Restarting Timer1 at 1 ms fires the next refresh at once; the wait ends when the list
        // shows the expected rows, then the 3000 ms interval that start-up sets is restored.
        auto* timer1 = find<QTimer>("Timer1");
        timer1->start(1);
        EXPECT_TRUE(QTest::qWaitFor([&] { return find<QListWidget>("ListBConec")->count() == rows; }, kDeadlineMs));
        timer1->start(3000);
    }
    // Typed as a keyboard would, for characters QTest cannot name.
    static void type(QWidget* widget, const QString& characters) {
        for (const QChar character : characters) {
            // Each character goes in as its own key press carrying only text, so the field handles
            // it as one keystroke, even characters with no Qt key code.
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(character));
            QApplication::sendEvent(widget, &press);
        }
    }
    bool waitFor(const std::function<bool()>& condition) { return QTest::qWaitFor(condition, kDeadlineMs); }
    // Window shortcuts reach only the active window.
    void activate() {
        // Activation is asynchronous under most window managers, so the wait is needed before
        // sending shortcuts such as F5 or Ctrl+F.
        window().activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window()));
    }

    FakeLibrary library;
    FailingLibrary failing{library};
    testsupport::FakeDatabase database;
    // Read only when the window is first built; a test that repoints it to another database must
    // do so before its first window() or startUp() call.
    terminal::ShopDatabase* databaseInUse = &database;
    testsupport::ScriptedPrompt prompt;
    // The program's directory, where the settings and language files are read.
    const std::filesystem::path& programDir() const { return m_dir; }

private:
    testsupport::TempDir m_temp;
    // Initialised from m_temp, which is declared just before it and therefore constructed first.
    const std::filesystem::path m_dir = m_temp.path();
    std::unique_ptr<TFLumevar> m_window;
};

// One designed control: its object name, the class name passed to inherits(), its parent's object
// name, and its geometry in the parent's coordinates.
struct Placement {
    const char* name;
    const char* kind;
    const char* parent;
    QRect geometry;
};

// The designed layout of every placed control; IsBuiltAsDesigned checks each entry's class,
// parent, exact geometry and empty tooltip.
const Placement kPlacements[] = {
    {"LabTerminals", "QLabel", "ClientArea", {8, 0, 121, 13}},
    {"ListBConec", "QListWidget", "ClientArea", {8, 16, 121, 409}},
    {"PageControl1", "QTabWidget", "ClientArea", {136, 0, 481, 425}},
    {"MemoRecv", "QPlainTextEdit", "TabSheet4", {8, 8, 457, 361}},
    {"BtnClearMemo", "QPushButton", "TabSheet4", {8, 376, 49, 17}},
    {"StringGrid1", "QTableView", "TabSheet1", {8, 8, 457, 361}},
    {"Progresso", "QProgressBar", "TabSheet1", {9, 376, 282, 19}},
    {"BtnProdRel", "QPushButton", "TabSheet1", {312, 376, 60, 19}},
    {"LabCurrency", "QLabel", "TabSheet1", {384, 380, 33, 13}},
    {"EdtCurrency", "QLineEdit", "TabSheet1", {432, 376, 33, 21}},
    {"GrpEthernet", "QGroupBox", "TabSheet6", {8, 8, 217, 313}},
    {"GrpUpdate", "QGroupBox", "TabSheet6", {232, 8, 233, 217}},
    {"GrpExtras", "QGroupBox", "TabSheet6", {232, 232, 233, 89}},
    {"LabServIP", "QLabel", "GrpEthernet", {9, 24, 52, 13}},
    {"LabCliIP", "QLabel", "GrpEthernet", {9, 48, 45, 13}},
    {"LabNetMask", "QLabel", "GrpEthernet", {8, 72, 85, 13}},
    {"LabText1", "QLabel", "GrpEthernet", {9, 96, 36, 13}},
    {"LabText2", "QLabel", "GrpEthernet", {9, 120, 36, 13}},
    {"LabText3", "QLabel", "GrpEthernet", {9, 144, 36, 13}},
    {"LabText4", "QLabel", "GrpEthernet", {9, 168, 36, 13}},
    {"LabTimeExi", "QLabel", "GrpEthernet", {9, 192, 56, 13}},
    {"Edit16", "QLineEdit", "GrpEthernet", {96, 24, 115, 21}},
    {"Edit17", "QLineEdit", "GrpEthernet", {96, 48, 115, 21}},
    {"Edit18", "QLineEdit", "GrpEthernet", {96, 72, 115, 21}},
    {"Edit19", "QLineEdit", "GrpEthernet", {96, 96, 115, 21}},
    {"Edit20", "QLineEdit", "GrpEthernet", {96, 120, 115, 21}},
    {"Edit22", "QLineEdit", "GrpEthernet", {96, 144, 115, 21}},
    {"Edit23", "QLineEdit", "GrpEthernet", {96, 168, 115, 21}},
    {"Edit21", "QLineEdit", "GrpEthernet", {96, 192, 115, 21}},
    {"BtnGetCfg", "QPushButton", "GrpEthernet", {16, 272, 75, 25}},
    {"Shape7", "window::IndicatorShape", "GrpEthernet", {96, 272, 15, 15}},
    {"BtnSendCfg", "QPushButton", "GrpEthernet", {128, 272, 75, 25}},
    {"LabGateway", "QLabel", "GrpUpdate", {16, 24, 45, 13}},
    {"LabNameServer", "QLabel", "GrpUpdate", {16, 48, 62, 13}},
    {"LabTCName", "QLabel", "GrpUpdate", {16, 72, 71, 13}},
    {"LabSrv", "QLabel", "GrpUpdate", {16, 96, 57, 13}},
    {"LabUsr", "QLabel", "GrpUpdate", {16, 120, 62, 13}},
    {"LabPass", "QLabel", "GrpUpdate", {16, 144, 57, 13}},
    {"Edit10", "QLineEdit", "GrpUpdate", {88, 24, 121, 21}},
    {"Edit11", "QLineEdit", "GrpUpdate", {88, 48, 121, 21}},
    {"Edit12", "QLineEdit", "GrpUpdate", {88, 72, 121, 21}},
    {"Edit13", "QLineEdit", "GrpUpdate", {88, 96, 121, 21}},
    {"Edit14", "QLineEdit", "GrpUpdate", {88, 120, 121, 21}},
    {"Edit15", "QLineEdit", "GrpUpdate", {88, 144, 121, 21}},
    {"BtnGetUpdConfig", "QPushButton", "GrpUpdate", {16, 176, 75, 25}},
    {"Shape5", "window::IndicatorShape", "GrpUpdate", {96, 176, 15, 15}},
    {"BtnSendUpdConfig", "QPushButton", "GrpUpdate", {128, 176, 75, 25}},
    {"Shape6", "window::IndicatorShape", "GrpUpdate", {208, 176, 15, 15}},
    {"CBdynamicip", "QCheckBox", "GrpExtras", {16, 24, 97, 17}},
    {"CBfindserver", "QCheckBox", "GrpExtras", {128, 24, 97, 17}},
    {"BtnGetParam", "QPushButton", "GrpExtras", {16, 48, 75, 25}},
    {"Shape8", "window::IndicatorShape", "GrpExtras", {96, 50, 15, 15}},
    {"BtnSendParam", "QPushButton", "GrpExtras", {128, 48, 75, 25}},
    {"Shape9", "window::IndicatorShape", "GrpExtras", {208, 50, 15, 15}},
};

// Every field of every record has its controls, as its record's table names them: a captioned label
// beside an edit holding its first text (a flag: a captioned check box), one row below the other.
TEST_F(WindowTest, EveryRecordFieldHasTheControlsItsTableNames) {
    // Built but not started, so the edits still hold the initial texts the record tables give,
    // before any settings file is read.
    window();
    // Called once for each record with that record's field table, in the order the table lists its
    // fields.
    terminal::ForEachRecord([&](const auto&, const auto& table) {
        // Starts at -1 so the first edit passes at any top; each later edit must lie strictly
        // lower, so the table order is the on-screen top-to-bottom order.
        int previousTop = -1;
        for (const auto& field : table) {
            SCOPED_TRACE(field.name);
            QWidget* control = find(field.control);
            ASSERT_NE(control, nullptr);
            // A flag's check box carries its own caption, so it has no separate label and takes no
            // part in the row-order check.
            if (field.kind == terminal::FieldKind::Flag) {
                auto* box = qobject_cast<QCheckBox*>(control);
                ASSERT_NE(box, nullptr);
                EXPECT_EQ(box->text(), QString::fromUtf8(field.caption));
                continue;
            }
            auto* edit = qobject_cast<QLineEdit*>(control);
            ASSERT_NE(edit, nullptr);
            EXPECT_EQ(edit->text(), QString::fromUtf8(field.initialText));
            // The label is found under the field's languageKey as its object name and must share
            // the edit's parent and top, so it sits on the same row.
            auto* label = find<QLabel>(field.languageKey);
            ASSERT_NE(label, nullptr);
            EXPECT_EQ(label->text(), QString::fromUtf8(field.caption));
            EXPECT_EQ(label->parentWidget(), edit->parentWidget());
            EXPECT_EQ(label->y(), edit->y());
            EXPECT_GT(edit->y(), previousTop);
            previousTop = edit->y();
        }
    });
}

TEST_F(WindowTest, IsBuiltAsDesigned) {
    TFLumevar& w = window();
    // Checked before start-up, since start-up may replace captions from the language settings.
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Servidor de Terminais de Consulta Pelnor Versão 14.10du"));
    w.show();
    // Equal minimum and maximum sizes fix the window size; with no maximise button and a minimise
    // button the operator can only minimise it.
    EXPECT_EQ(w.centralWidget()->size(), QSize(623, 433));
    EXPECT_EQ(w.minimumSize(), w.maximumSize());
    EXPECT_FALSE(w.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(w.windowFlags() & Qt::WindowMinimizeButtonHint);

    for (const Placement& p : kPlacements) {
        SCOPED_TRACE(p.name);
        QWidget* control = find(p.name);
        ASSERT_NE(control, nullptr);
        EXPECT_TRUE(control->inherits(p.kind));
        EXPECT_EQ(control->parentWidget()->objectName(), QString::fromLatin1(p.parent));
        EXPECT_EQ(control->geometry(), p.geometry);
        EXPECT_TRUE(control->toolTip().isEmpty());
    }

    auto* pages = find<QTabWidget>("PageControl1");
    // Before start-up the third tab has its Portuguese title;
    // StartUpShowsTheDefaultCaptionsLogAndTable checks the English titles after start-up.
    ASSERT_EQ(pages->count(), 3);
    EXPECT_EQ(pages->widget(0)->objectName(), "TabSheet4");
    EXPECT_EQ(pages->widget(1)->objectName(), "TabSheet1");
    EXPECT_EQ(pages->widget(2)->objectName(), "TabSheet6");
    EXPECT_EQ(pages->tabText(2), QStringLiteral("Configuração"));
    EXPECT_EQ(pages->currentWidget()->objectName(), "TabSheet1");

    const QList<QAction*> menu = w.menuBar()->actions();
    ASSERT_EQ(menu.size(), 1);
    EXPECT_EQ(menu[0]->objectName(), "Start");
    EXPECT_EQ(menu[0]->text(), "Inicio");
    EXPECT_TRUE(menu[0]->isEnabled());
    // Before start-up the progress bar is hidden, Timer2 already runs, and Timer1, the
    // terminal-list refresh, waits for start-up to begin it.
    EXPECT_FALSE(find("Progresso")->isVisible());
    EXPECT_TRUE(find<QTimer>("Timer2")->isActive());
    EXPECT_FALSE(find<QTimer>("Timer1")->isActive());

    const std::pair<const char*, const char*> initial[] = {
        {"Edit16", ""},          {"Edit19", "Mensagem1"},        {"Edit20", "Consulte o Preco"},
        {"Edit22", "Mensagem2"}, {"Edit23", "Consulte o Preco"}, {"Edit21", "1"},
        {"Edit13", ""},          {"EdtCurrency", "R$"}};
    for (const auto& [name, contents] : initial) EXPECT_EQ(text(name), QString::fromLatin1(contents)) << name;

    // Tab order inside each page and group, pages before the terminal list.
    const QStringList order{"MemoRecv",     "BtnClearMemo", "StringGrid1",     "EdtCurrency",      "BtnProdRel",
                            "Edit10",       "Edit15",       "BtnGetUpdConfig", "BtnSendUpdConfig", "Edit16",
                            "Edit23",       "Edit21",       "BtnGetCfg",       "BtnSendCfg",       "CBdynamicip",
                            "CBfindserver", "BtnGetParam",  "BtnSendParam",    "ListBConec"};
    // Walks the focus chain once round, from just after PageControl1 back to it, keeping only the
    // listed names, so only their relative order counts and internal child widgets are ignored.
    QStringList chain;
    QWidget* start = find("PageControl1");
    for (QWidget* next = start->nextInFocusChain(); next != start; next = next->nextInFocusChain())
        if (order.contains(next->objectName())) chain << next->objectName();
    EXPECT_EQ(chain, order);
}

TEST_F(WindowTest, StartUpShowsTheDefaultCaptionsLogAndTable) {
    auto* grid = find<QTableView>("StringGrid1");
    // Samples one pixel of the horizontal header; the header turns from pale yellow to yellow once
    // start-up has filled the grid.
    auto headerColour = [&] { return grid->horizontalHeader()->grab().toImage().pixelColor(90, 9); };
    EXPECT_EQ(headerColour(), QColor(255, 255, 128));
    EXPECT_EQ(find<QAbstractButton>("BtnClearMemo")->text(), "&Limpar");

    // The temporary program directory holds no settings or language file, so start-up sets the
    // default English captions checked below.
    startUp();

    auto* pages = find<QTabWidget>("PageControl1");
    EXPECT_EQ(pages->tabText(0), "Received");
    EXPECT_EQ(pages->tabText(1), "Products");
    EXPECT_EQ(pages->tabText(2), "Configuration");
    const std::pair<const char*, const char*> captions[] = {{"BtnGetCfg", "Receive"},
                                                            {"BtnGetUpdConfig", "Receive"},
                                                            {"BtnGetParam", "Receive"},
                                                            {"BtnSendCfg", "Send"},
                                                            {"BtnSendUpdConfig", "Send"},
                                                            {"BtnSendParam", "Send"},
                                                            {"BtnProdRel", "Reload"},
                                                            {"BtnClearMemo", "Clear"},
                                                            {"GrpEthernet", "Ethernet"},
                                                            {"LabServIP", "Server IP"},
                                                            {"LabCliIP", "Terminal IP"},
                                                            {"LabNetMask", "Netmask"},
                                                            {"LabText1", "Text 1"},
                                                            {"LabText2", "Text 2"},
                                                            {"LabText3", "Text 3"},
                                                            {"LabText4", "Text 4"},
                                                            {"LabTimeExi", "Time Exib"},
                                                            {"GrpUpdate", "Configuration"},
                                                            {"LabGateway", "Gateway"},
                                                            {"LabNameServer", "Nameserver"},
                                                            {"LabTCName", "TCName"},
                                                            {"LabSrv", "Server"},
                                                            {"LabUsr", "User"},
                                                            {"LabPass", "Password"},
                                                            {"GrpExtras", "Extras"},
                                                            {"CBdynamicip", "Dynamic IP"},
                                                            {"CBfindserver", "Auto Server"},
                                                            {"LabCurrency", "Currency"}};
    // A group box shows its caption as a title, a label as text, and anything else in the list is
    // a button or check box.
    for (const auto& [name, caption] : captions) {
        SCOPED_TRACE(name);
        QWidget* control = find(name);
        ASSERT_NE(control, nullptr);
        if (auto* group = qobject_cast<QGroupBox*>(control))
            EXPECT_EQ(group->title(), caption);
        else if (auto* label = qobject_cast<QLabel*>(control))
            EXPECT_EQ(label->text(), caption);
        else
            EXPECT_EQ(qobject_cast<QAbstractButton*>(control)->text(), caption);
    }

    // The log holds exactly the library version line and the server-start line, with no other
    // entries from start-up.
    EXPECT_EQ(logLines(), (QStringList{"DLL Version: 00001234", "Server started successfully."}));
    // The Start menu entry is disabled once start-up has run, so it cannot be run twice.
    EXPECT_FALSE(window().menuBar()->actions()[0]->isEnabled());
    EXPECT_TRUE(find<QTimer>("Timer1")->isActive());
    EXPECT_EQ(find<QTimer>("Timer1")->interval(), 3000);
    EXPECT_TRUE(prompt.boxes.empty());

    const QAbstractItemModel* model = grid->model();
    EXPECT_EQ(model->headerData(0, Qt::Horizontal).toString(), "BarCode");
    EXPECT_EQ(model->headerData(1, Qt::Horizontal).toString(), "Product");
    EXPECT_EQ(model->headerData(2, Qt::Horizontal).toString(), "Price");
    // Model rows are the database rows plus one empty trailing row, so two records give three
    // rows.
    ASSERT_EQ(model->rowCount(), 3);  // two records and the empty trailing row
    EXPECT_EQ(model->index(0, 0).data().toString(), "789");
    EXPECT_EQ(model->index(1, 1).data().toString(), "Leite");
    EXPECT_EQ(model->index(2, 0).data().toString(), "");
    // The grid is read-only twice over: the model marks cells not editable and the view has no
    // edit triggers.
    EXPECT_FALSE(model->flags(model->index(0, 0)) & Qt::ItemIsEditable);
    EXPECT_EQ(grid->editTriggers(), QAbstractItemView::NoEditTriggers);
    // The designed widths of 100, 260 and 60 pixels; 60 is also the price-column minimum that
    // PriceColumnTest compares against.
    EXPECT_EQ(grid->columnWidth(0), 100);
    EXPECT_EQ(grid->columnWidth(1), 260);
    EXPECT_EQ(grid->columnWidth(2), 60);
    EXPECT_EQ(grid->rowHeight(1), 18);
    EXPECT_EQ(grid->horizontalHeader()->sectionResizeMode(0), QHeaderView::Interactive);
    EXPECT_EQ(headerColour(), QColor(255, 255, 0));
    EXPECT_FALSE(find("Progresso")->isVisible());
}

// No terminal is connected here, so no row can be selected and every configuration button must
// stop before reaching the library.
TEST_F(WindowTest, ConfigurationButtonsWithoutATerminalOnlyAlert) {
    startUp();
    showPage("TabSheet6");
    const char* const buttons[] = {"BtnGetCfg",        "BtnSendCfg",  "BtnGetUpdConfig",
                                   "BtnSendUpdConfig", "BtnGetParam", "BtnSendParam"};
    for (const char* button : buttons) {
        SCOPED_TRACE(button);
        // Cleared for each button, so each one must raise exactly one box of its own.
        prompt.boxes.clear();
        click(button);
        EXPECT_EQ(prompt.boxes, (std::vector<std::string>{"message: Choose a Terminal."}));
        EXPECT_TRUE(library.configCalls().empty());
        // No indicator may change and Edit19 keeps its initial text, so nothing of a request or
        // send began.
        for (const char* shape : kShapes) EXPECT_EQ(colour(shape), kNeutral) << shape;
        EXPECT_EQ(text("Edit19"), "Mensagem1");
    }
}

TEST_F(WindowTest, RequestedRecordsFillTheFieldsAndTurnTheIndicatorGreen) {
    startUp();
    library.connect(0, 7, {192, 168, 0, 20});
    refreshTerminals(1);
    showPage("TabSheet6");

    struct Case {
        const char* button;
        const char* shape;
        const char* request;
        std::function<void()> queueRecord;
        std::function<void()> expectShown;
    };
    // Each case: the button, its indicator, the single library request it must make, the record
    // the fake returns, and the field contents that record must produce.
    const Case cases[] = {
        {"BtnGetCfg", "Shape7", "bPedeConfig",
         [&] {
             stconfig record{};
             std::strcpy(record.servip, "10.0.0.1");
             std::strcpy(record.cliip, "10.0.0.50");
             std::strcpy(record.netmask, "255.0.0.0");
             std::strcpy(record.text1, "Bem-vindo");
             // The record carries code page 1252 bytes, which the edit must show converted to
             // Unicode, as the expected Edit20 text shows.
             std::strcpy(record.text2, "Pre\xE7o aqui");  // code page 1252
             std::strcpy(record.text3, "");
             std::strcpy(record.text4, "Obrigado");
             record.timeexi = 200;
             library.configs.push_back(record);
         },
         [&] {
             EXPECT_EQ(text("Edit16"), "10.0.0.1");
             EXPECT_EQ(text("Edit17"), "10.0.0.50");
             EXPECT_EQ(text("Edit18"), "255.0.0.0");
             EXPECT_EQ(text("Edit19"), "Bem-vindo");
             EXPECT_EQ(text("Edit20"), QStringLiteral("Preço aqui"));
             EXPECT_EQ(text("Edit22"), "");
             EXPECT_EQ(text("Edit23"), "Obrigado");
             EXPECT_EQ(text("Edit21"), "200");
         }},
        {"BtnGetUpdConfig", "Shape5", "bPedeUpdConfig",
         [&] {
             stupdconfig record{};
             std::strcpy(record.gateway, "10.0.0.254");
             std::strcpy(record.tcname, "Caixa 3");
             // A 99-character server name, to check that a long field arrives whole in Edit13.
             std::memset(record.updserver, 'u', 99);
             std::strcpy(record.updpass, "segredo");
             library.updConfigs.push_back(record);
         },
         [&] {
             EXPECT_EQ(text("Edit10"), "10.0.0.254");
             // Fields the record leaves zeroed arrive as empty texts.
             EXPECT_EQ(text("Edit11"), "");
             EXPECT_EQ(text("Edit12"), "Caixa 3");
             EXPECT_EQ(text("Edit13"), QString(99, QLatin1Char('u')));
             EXPECT_EQ(text("Edit15"), "segredo");
         }},
        {"BtnGetParam", "Shape8", "bPedeParam",
         [&] {
             // The second value, 2, is not 1, and CBdynamicip must still be checked; findserver 0
             // leaves its box unchecked.
             library.params.push_back(stparam{7, 2, 0});
         },
         [&] {
             EXPECT_TRUE(find<QCheckBox>("CBdynamicip")->isChecked());
             EXPECT_FALSE(find<QCheckBox>("CBfindserver")->isChecked());
         }},
    };
    // Library calls and requests are cleared per case, so each button must make exactly one
    // request, addressed to terminal 7.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        library.calls.clear();
        library.requests.clear();
        click(c.button);
        EXPECT_EQ(library.configCalls(), (std::vector<std::string>{c.request}));
        EXPECT_EQ(library.requests, (std::vector<int32_t>{7}));
        // The indicator turns yellow during the click itself, before any reply is queued.
        EXPECT_EQ(colour(c.shape), kYellow);

        c.queueRecord();
        // The queued record is consumed only on a later service tick, hence the wait for green
        // before the fields are checked.
        EXPECT_TRUE(waitFor([&] { return colour(c.shape) == kGreen; }));
        c.expectShown();
    }
    EXPECT_TRUE(prompt.boxes.empty());
}

TEST_F(WindowTest, SendsTurnYellowUntilTheTerminalAcknowledges) {
    startUp();
    library.connect(0, 7, {192, 168, 0, 20});
    refreshTerminals(1);
    showPage("TabSheet6");

    // Update configuration, acknowledged by 388.
    const char* const edits[] = {"Edit10", "Edit11", "Edit12", "Edit13", "Edit14", "Edit15"};
    // The non-ASCII value checks that text typed in the edits goes out in code page 1252, as the
    // tcname check below shows.
    const QString values[] = {"10.0.0.254", "10.0.0.2", QStringLiteral("Balcão"), "upd.example", "loja", "senha"};
    for (size_t i = 0; i < std::size(edits); ++i) find<QLineEdit>(edits[i])->setText(values[i]);
    click("BtnSendUpdConfig");
    ASSERT_EQ(library.sentUpdConfigs.size(), 1u);
    const stupdconfig& sent = library.sentUpdConfigs[0];
    EXPECT_EQ(sent.tcid, 7);
    EXPECT_STREQ(sent.gateway, "10.0.0.254");
    EXPECT_STREQ(sent.tcname, "Balc\xE3o");  // code page 1252 on the wire
    EXPECT_STREQ(sent.updpass, "senha");
    EXPECT_EQ(colour("Shape6"), kYellow);
    // Response code 388 acknowledges the update send; the log shows it in four hex digits: 388 =
    // 0x184, hence "Response: 0184".
    library.responses.push_back({7, 388});
    EXPECT_TRUE(waitFor([&] { return colour("Shape6") == kGreen; }));
    EXPECT_EQ(logLines().back(), "Response: 0184");

    // Parameters, acknowledged by 386.
    QTest::mouseClick(find<QCheckBox>("CBfindserver"), Qt::LeftButton);
    click("BtnSendParam");
    ASSERT_EQ(library.sentParams.size(), 1u);
    EXPECT_EQ(library.sentParams[0].tcid, 7);
    EXPECT_EQ(library.sentParams[0].dynamicip, 0);
    EXPECT_EQ(library.sentParams[0].findserver, 1);
    EXPECT_EQ(colour("Shape9"), kYellow);
    library.responses.push_back({7, 386});
    EXPECT_TRUE(waitFor([&] { return colour("Shape9") == kGreen; }));
    EXPECT_EQ(logLines().back(), "Response: 0182");

    // The network configuration has no indicator: every light stays as it was, the untouched ones neutral.
    std::vector<QColor> before;
    for (const char* shape : kShapes) before.push_back(colour(shape));
    // A display time written as $FF is accepted as hexadecimal and sent as 255.
    find<QLineEdit>("Edit21")->setText("$FF");
    click("BtnSendCfg");
    ASSERT_EQ(library.sentConfigs.size(), 1u);
    // Edit20 kept its initial text, which is sent unchanged.
    EXPECT_STREQ(library.sentConfigs[0].text2, "Consulte o Preco");
    EXPECT_EQ(library.sentConfigs[0].timeexi, 255);
    // Sending the network configuration has no indicator, so every light keeps the colour it had
    // before the send.
    for (size_t i = 0; i < std::size(kShapes); ++i) EXPECT_EQ(colour(kShapes[i]), before[i]) << kShapes[i];
    EXPECT_EQ(colour("Shape7"), kNeutral);
    EXPECT_TRUE(prompt.boxes.empty());
}

TEST_F(WindowTest, TheOperatorSelectsATerminalByMouseOrKeyboard) {
    startUp();
    library.connect(0, 5, {10, 0, 0, 5});
    library.connect(3, 9, {10, 0, 0, 9});
    refreshTerminals(2);
    auto* list = find<QListWidget>("ListBConec");
    // Each row reads address:id; the first row is selected after a refresh and each row is 13
    // pixels high.
    EXPECT_EQ(list->item(0)->text(), "10.0.0.5:5");
    EXPECT_EQ(list->item(1)->text(), "10.0.0.9:9");
    EXPECT_EQ(list->currentRow(), 0);
    EXPECT_EQ(list->visualItemRect(list->item(1)).height(), 13);
    EXPECT_EQ(window().service().terminals().selected(), 5);

    // A click at the centre of the second row selects terminal 9; the following refresh must keep
    // that choice rather than fall back to the first row.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(1)).center());
    EXPECT_EQ(window().service().terminals().selected(), 9);
    refreshTerminals(2);  // the refresh keeps the operator's choice
    EXPECT_EQ(list->currentRow(), 1);

    list->setFocus();
    // The selected terminal follows the list's current row, so the Up key moves the selection back
    // to 5.
    QTest::keyClick(list, Qt::Key_Up);
    EXPECT_EQ(window().service().terminals().selected(), 5);
}

TEST_F(WindowTest, ClearEmptiesTheLogAndNewLinesStartItAgain) {
    startUp();
    showPage("TabSheet4");
    ASSERT_FALSE(logLines().isEmpty());
    click("BtnClearMemo");
    EXPECT_TRUE(logLines().isEmpty());

    // A query from terminal 3 for code 789, the last value matching the code's length as in every
    // query here; it is logged as "#789".
    library.queries.push_back({3, "789", 3});
    EXPECT_TRUE(waitFor([&] { return !logLines().isEmpty(); }));
    EXPECT_EQ(logLines(), QStringList{"#789"});
}

TEST_F(WindowTest, TheCurrencyFieldPrefixesEveryAnswerAndRefusesWhatCodePage1252CannotHold) {
    startUp();
    auto* currency = find<QLineEdit>("EdtCurrency");
    currency->selectAll();
    // The first character is accepted and the second refused, so the field keeps only the first.
    type(currency, QStringLiteral("€"));
    type(currency, QStringLiteral("₽"));  // no such character in code page 1252
    EXPECT_EQ(currency->text(), QStringLiteral("€"));

    library.queries.push_back({3, "123", 3});
    EXPECT_TRUE(waitFor([&] { return !library.answers.empty(); }));
    EXPECT_EQ(library.answers[0].description, "Leite");
    // The answer puts the currency's code page 1252 byte in front of the padded price, which
    // itself stays unchanged.
    EXPECT_EQ(library.answers[0].price, "\x80          3,20");
}

// Loads three rows the way the real loader reports them, and notes what the operator sees meanwhile.
// A load that the test steps through: each record waits until the test lets it in. Runs on the loading
// thread, so it touches no widget.
class SteppedDatabase final : public terminal::ShopDatabase {
public:
    // The load reads a record only while read < allowed; starting at 3 lets start-up's own load
    // run straight through.
    std::atomic<int> allowed{3};  // records the load may read; the test raises it
    std::atomic<int> read{0};

    void readStoredCredentials() override {}
    void open() override {}
    void loadPriceTable(catalogue::PriceTable& table, catalogue::ProgressReporter& progress) override {
        // These calls come from the loading thread; the window must bring them to the progress
        // bar, which is checked from the test thread.
        progress.setPosition(0);
        progress.setMaximum(3);
        progress.show();
        catalogue::PriceRows rows;
        for (int i = 1; i <= 3; ++i) {
            while (read >= allowed) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            rows.append(std::to_string(i), "Produto " + std::to_string(i), "          1,00");
            progress.setPosition(i);
            ++read;
        }
        // The table is replaced only after all three records, so until then queries are answered
        // from the previous table.
        table.replaceRows(std::move(rows));
    }
};

TEST_F(WindowTest, AReloadRunsAsideWithItsProgressWhileTerminalsAreAnsweredFromTheTableInService) {
    SteppedDatabase stepped;
    databaseInUse = &stepped;
    startUp();
    // After start-up read is 3; resetting it and allowing one record stops the reload at position
    // 1 of 3.
    stepped.read = 0;
    stepped.allowed = 1;
    click("BtnProdRel");
    auto* bar = find<QProgressBar>("Progresso");
    // The reload button is disabled while a load runs, so no second load can start.
    EXPECT_FALSE(find<QAbstractButton>("BtnProdRel")->isEnabled());  // one load at a time
    EXPECT_TRUE(waitFor([&] { return bar->isVisible() && bar->maximum() == 3 && bar->value() == 1; }));

    // Code 1 is answered from the table already in service, here the first load's, even though the
    // reload is held.
    library.queries.push_back({3, "1", 1});
    EXPECT_TRUE(waitFor([&] { return !library.answers.empty(); }));  // not held up by the load
    EXPECT_EQ(library.answers[0].description, "Produto 1");          // the first load's table, whole
    // Three records plus the empty trailing row.
    EXPECT_EQ(find<QTableView>("StringGrid1")->model()->rowCount(), 4);

    // Letting the other two records in finishes the load; the button is enabled again and the
    // progress bar hidden.
    stepped.allowed = 3;
    EXPECT_TRUE(waitFor([&] { return find<QAbstractButton>("BtnProdRel")->isEnabled(); }));
    EXPECT_FALSE(bar->isVisible());
    EXPECT_EQ(find<QTableView>("StringGrid1")->model()->rowCount(), 4);
}

TEST_F(WindowTest, ADatabaseThatCannotBeOpenedEndsTheProgramWithoutTheCloseQuestion) {
    // An open failure shows one error box, requests the end of the program, logs nothing and
    // leaves the terminal-list timer stopped.
    database.openError = "I/O error during \"open\" operation";
    window().startUp();

    EXPECT_EQ(prompt.boxes, (std::vector<std::string>{
                                "error: Erro ao abrir a base de dados\rMotivo: I/O error during \"open\" operation"}));
    EXPECT_TRUE(window().endRequested());
    EXPECT_TRUE(logLines().isEmpty());
    EXPECT_FALSE(find<QTimer>("Timer1")->isActive());
    // close() succeeds without the close question, so exactly one box was shown in all.
    EXPECT_TRUE(window().close());
    EXPECT_EQ(prompt.boxes.size(), 1u);
}

// A real box waits in its own event loop; meanwhile the service timer keeps answering terminals.
struct BoxCase {
    const char* name;
    bool raisedByTick;
    const char* caption;
    const char* text;
    QMessageBox::Icon icon;
};

void PrintTo(const BoxCase& c, std::ostream* out) {
    *out << c.name;
}

class ModalBoxTest : public WindowTest, public ::testing::WithParamInterface<BoxCase> {};

TEST_P(ModalBoxTest, TerminalsAreAnsweredWhileABoxIsOpen) {
    // A real prompt, so the window opens actual QMessageBox dialogs that the BoxAnswerer must
    // answer.
    window::QtPrompt realPrompt;
    startUp(&realPrompt);
    showPage("TabSheet6");

    QString caption, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    bool answeredWhileOpen = false;
    // Inside the box's own event loop it queues a query and waits for its answer before pressing
    // OK, which shows the service keeps answering terminals while the box is open.
    BoxAnswerer answerer([&](QMessageBox& box) {
        caption = box.windowTitle();
        text = box.text();
        icon = box.icon();
        library.queries.push_back({3, "789", 3});
        answeredWhileOpen = QTest::qWaitFor([&] { return !library.answers.empty(); }, kDeadlineMs);
        box.button(QMessageBox::Ok)->click();
    });
    // The tick-raised box opens from a timer, so the test waits outside until one box was answered
    // and none is left open; the button's box opens and closes within the click.
    if (GetParam().raisedByTick) {
        failing.failNextPoll = true;
        EXPECT_TRUE(waitFor([&] { return answerer.boxes == 1 && !QApplication::activeModalWidget(); }));
    } else {
        click("BtnGetCfg");
    }

    EXPECT_EQ(answerer.boxes, 1);
    EXPECT_EQ(caption, "QX730 Pelnor");
    // The tick case's text is the exception message with a closing period added.
    EXPECT_EQ(text, GetParam().text);
    EXPECT_EQ(icon, GetParam().icon);
    EXPECT_TRUE(answeredWhileOpen);
    ASSERT_EQ(library.answers.size(), 1u);
    // Code 789 maps to the first database row, so the answer inside the box must carry its
    // description.
    EXPECT_EQ(library.answers[0].description, "Cafe Torrado");
}

// The case names become the test names through the last argument.
INSTANTIATE_TEST_SUITE_P(Boxes, ModalBoxTest,
                         ::testing::Values(BoxCase{"NoTerminalAlert", false, "QX730 Pelnor", "Choose a Terminal.",
                                                   QMessageBox::NoIcon},
                                           BoxCase{"ErrorReportOfATick", true, "QX730 Pelnor",
                                                   "Link to the terminal server lost.", QMessageBox::Critical}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WindowTest, ClosingAsksFirstAndOnlyYesCloses) {
    window::QtPrompt realPrompt;
    startUp(&realPrompt);

    // Read by the answerer at each box; No at first, Yes for the second close.
    QMessageBox::StandardButton answer = QMessageBox::No;
    QStringList seen;
    BoxAnswerer answerer([&](QMessageBox& box) {
        seen << box.windowTitle() << box.text();
        EXPECT_EQ(box.icon(), QMessageBox::Question);
        // No is the default button, so Enter does not close the program by accident.
        EXPECT_EQ(static_cast<QAbstractButton*>(box.defaultButton()), box.button(QMessageBox::No));
        EXPECT_NE(box.button(QMessageBox::Yes), nullptr);
        box.button(answer)->click();
    });

    // After No, close() returns false and the window stays shown and keeps serving.
    EXPECT_FALSE(window().close());
    EXPECT_TRUE(window().isVisible());
    ASSERT_EQ(seen.size(), 2);
    EXPECT_EQ(seen[0], QStringLiteral("Confirmação"));
    // The question is two lines: the first sentence, a newline, 32 spaces, then the confirmation
    // question.
    EXPECT_EQ(seen[1], QStringLiteral("Fechar este programa encerrará a comunicação com o Terminal de Consulta.\n") +
                           QString(32, QLatin1Char(' ')) + QStringLiteral("Confirma esta operação?"));
    // Still serving after No.
    library.queries.push_back({3, "123", 3});
    EXPECT_TRUE(waitFor([&] { return !library.answers.empty(); }));

    // Yes ends the application's event loop, as closing the program's only window does.
    answer = QMessageBox::Yes;
    // The close is queued so it runs inside exec(); a Yes must end the event loop with 0, and
    // giveUp exits with 1 after the deadline so a hang fails the test instead of blocking it.
    QTimer::singleShot(0, &window(), [this] { window().close(); });
    QTimer giveUp;
    giveUp.setSingleShot(true);
    QObject::connect(&giveUp, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    giveUp.start(kDeadlineMs);
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_FALSE(window().isVisible());
    // Two boxes: one for each close attempt.
    EXPECT_EQ(answerer.boxes, 2);
}

TEST_F(WindowTest, AFailedReloadIsReportedAndTheTableInServiceStays) {
    startUp();
    // The new rows are never used, since the load fails; the grid and the answers must keep the
    // table already in service.
    database.rows = {{"555", "Novo", "          1,00"}};
    database.loadError = "connection lost";
    click("BtnProdRel");

    EXPECT_TRUE(waitFor([&] { return !prompt.boxes.empty(); }));
    EXPECT_EQ(prompt.boxes, (std::vector<std::string>{"report: connection lost."}));
    const QAbstractItemModel* model = find<QTableView>("StringGrid1")->model();
    ASSERT_EQ(model->rowCount(), 3);
    EXPECT_EQ(model->index(0, 0).data().toString(), "789");
    EXPECT_EQ(model->index(1, 0).data().toString(), "123");

    library.queries.push_back({3, "123", 3});
    EXPECT_TRUE(waitFor([&] { return !library.answers.empty(); }));
    EXPECT_EQ(library.answers[0].description, "Leite");
}

// Each group of the configuration page: which terminal its values came from, and a send elsewhere asks.
struct GroupCase {
    const char* name;
    const char* caption;
    const char* readFromLabel;
    const char* receive;
    const char* send;
    std::function<void(FakeLibrary&, int32_t)> queueRecordFrom;
    std::function<std::vector<int32_t>(const FakeLibrary&)> sentTo;
};

void PrintTo(const GroupCase& c, std::ostream* out) {
    *out << c.name;
}

// The update group's caption is "Configuration", the title of GrpUpdate, which the label and
// question must use.
const GroupCase kGroups[] = {
    {"Ethernet", "Ethernet", "LabCfgReadFrom", "BtnGetCfg", "BtnSendCfg",
     [](FakeLibrary& l, int32_t id) {
         stconfig r{};
         r.tcid = id;
         std::strcpy(r.servip, "10.0.0.1");
         r.timeexi = 5;
         l.configs.push_back(r);
     },
     [](const FakeLibrary& l) {
         std::vector<int32_t> ids;
         for (const auto& r : l.sentConfigs) ids.push_back(r.tcid);
         return ids;
     }},
    {"Update", "Configuration", "LabUpdReadFrom", "BtnGetUpdConfig", "BtnSendUpdConfig",
     [](FakeLibrary& l, int32_t id) {
         stupdconfig r{};
         r.tcid = id;
         std::strcpy(r.tcname, "Caixa");
         l.updConfigs.push_back(r);
     },
     [](const FakeLibrary& l) {
         std::vector<int32_t> ids;
         for (const auto& r : l.sentUpdConfigs) ids.push_back(r.tcid);
         return ids;
     }},
    {"Extras", "Extras", "LabParamReadFrom", "BtnGetParam", "BtnSendParam",
     [](FakeLibrary& l, int32_t id) {
         l.params.push_back(stparam{id, 1, 0});
     },
     [](const FakeLibrary& l) {
         std::vector<int32_t> ids;
         for (const auto& r : l.sentParams) ids.push_back(r.tcid);
         return ids;
     }},
};

class ConfigurationSourceTest : public WindowTest, public ::testing::WithParamInterface<GroupCase> {
protected:
    // Selection by a real click at the row's centre, as the operator would do it.
    void select(int row) {
        auto* list = find<QListWidget>("ListBConec");
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
    }
    QString readFrom() { return find<QLabel>(GetParam().readFromLabel)->text(); }
    // Colours as names, so vector comparisons print readable values on failure.
    std::vector<std::string> colours() {
        std::vector<std::string> out;
        for (const char* shape : kShapes) out.push_back(colour(shape).name().toStdString());
        return out;
    }
};

TEST_P(ConfigurationSourceTest, ASendToAnotherTerminalThanTheValuesCameFromAsksFirst) {
    const GroupCase& g = GetParam();
    // Terminal 5's hello name, shown in brackets after its address in the label and the question.
    failing.names[5] = "Caixa 1";
    startUp();
    library.connect(0, 5, {10, 0, 0, 5});
    library.connect(1, 9, {10, 0, 0, 9});
    refreshTerminals(2);
    showPage("TabSheet6");
    // Before any read the label says the values were not read yet.
    EXPECT_EQ(readFrom(), QString::fromLatin1(g.caption) + ": not read yet");

    // Read from terminal 5; a send right after, to the same terminal, asks nothing.
    click(g.receive);
    g.queueRecordFrom(library, 5);
    EXPECT_TRUE(waitFor([&] { return readFrom().contains("10.0.0.5"); }));
    // The label names the group caption, then address:id and the hello name of the terminal the
    // values came from.
    EXPECT_EQ(readFrom(), QString::fromLatin1(g.caption) + ": read from 10.0.0.5:5 (Caixa 1)");
    click(g.send);
    EXPECT_EQ(g.sentTo(library), (std::vector<int32_t>{5}));
    EXPECT_TRUE(prompt.boxes.empty());

    // Terminal 9 selected: the send asks, naming both; No (the default) sends nothing, changes nothing.
    select(1);
    ASSERT_EQ(window().service().terminals().selected(), 9);
    const std::vector<std::string> before = colours();
    click(g.send);
    // The question names the source with its hello name and the target, which has none, with a \r
    // between the two sentences.
    const std::string question = "confirm: " + std::string(g.caption) +
                                 ": these values were read from 10.0.0.5:5 (Caixa 1).\rSend them to 10.0.0.9:9?";
    EXPECT_EQ(prompt.boxes, (std::vector<std::string>{question}));
    // With no answer queued, the scripted prompt answers No: nothing is sent and no indicator
    // changes.
    EXPECT_EQ(g.sentTo(library), (std::vector<int32_t>{5}));
    EXPECT_EQ(colours(), before);

    // A queued Yes lets the send go to 9, after exactly one more box.
    prompt.answers.push_back(true);
    click(g.send);
    EXPECT_EQ(g.sentTo(library), (std::vector<int32_t>{5, 9}));
    EXPECT_EQ(prompt.boxes.size(), 2u);

    // Once read from terminal 9, sends to 9 ask nothing again; the label follows the sender.
    click(g.receive);
    g.queueRecordFrom(library, 9);
    EXPECT_TRUE(waitFor([&] { return readFrom().endsWith("10.0.0.9:9"); }));
    click(g.send);
    EXPECT_EQ(g.sentTo(library), (std::vector<int32_t>{5, 9, 9}));
    EXPECT_EQ(prompt.boxes.size(), 2u);
}

// Values read from a terminal that has gone since, and no terminal selected: the send only says
// "Choose a Terminal.", with no question about where the values came from, and sends nothing.
TEST_P(ConfigurationSourceTest, ASendOfValuesReadWithNoTerminalSelectedOnlyAsksForOne) {
    const GroupCase& g = GetParam();
    startUp();
    library.connect(0, 5, {10, 0, 0, 5});
    refreshTerminals(1);
    showPage("TabSheet6");
    click(g.receive);
    g.queueRecordFrom(library, 5);
    EXPECT_TRUE(waitFor([&] { return readFrom().contains("10.0.0.5"); }));

    // Clearing slot 0 takes terminal 5 away; after the refresh no row is current, so no terminal
    // is selected.
    library.connect(0, 0, {});  // terminal 5 leaves
    refreshTerminals(0);
    ASSERT_LT(window().service().terminals().selected(), 0);
    const std::vector<std::string> before = colours();
    click(g.send);
    EXPECT_EQ(prompt.boxes, (std::vector<std::string>{"message: Choose a Terminal."}));
    EXPECT_TRUE(g.sentTo(library).empty());
    EXPECT_EQ(colours(), before);
}

INSTANTIATE_TEST_SUITE_P(Groups, ConfigurationSourceTest, ::testing::ValuesIn(kGroups),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WindowTest, ASendWithValuesNotReadYetAsksNothing) {
    startUp();
    library.connect(0, 5, {10, 0, 0, 5});
    refreshTerminals(1);
    showPage("TabSheet6");
    // Nothing was read, so there is no source to compare with; each send goes out without a
    // question, in click order.
    click("BtnSendCfg");
    click("BtnSendUpdConfig");
    click("BtnSendParam");
    EXPECT_TRUE(prompt.boxes.empty());
    EXPECT_EQ(library.configCalls(), (std::vector<std::string>{"bMandaConfig", "bMandaUpdConfig", "bMandaParam"}));
}

// A field the record cannot carry as typed is refused before anything goes out.
struct RefusedFieldCase {
    const char* name;
    const char* edit;
    QString typed;
    std::string message;
};

void PrintTo(const RefusedFieldCase& c, std::ostream* out) {
    *out << c.name;
}

class RefusedFieldTest : public WindowTest, public ::testing::WithParamInterface<RefusedFieldCase> {};

TEST_P(RefusedFieldTest, NothingIsSentAndNoIndicatorChanges) {
    startUp();
    library.connect(0, 5, {10, 0, 0, 5});
    refreshTerminals(1);
    showPage("TabSheet6");
    // setText bypasses keystrokes, so the refusal must come from the send, not from typing.
    find<QLineEdit>(GetParam().edit)->setText(GetParam().typed);
    // Both sends are clicked and exactly one of them is refused, whichever group the edit belongs
    // to; the other send goes out.
    click("BtnSendCfg");
    click("BtnSendUpdConfig");
    EXPECT_EQ(prompt.boxes, (std::vector<std::string>{GetParam().message}));
    EXPECT_TRUE(library.configCalls().size() == 1u);  // the other group's send went out
    // The update record went out (its light waits); the others had no exchange.
    for (const char* shape : {"Shape5", "Shape7", "Shape8", "Shape9"}) EXPECT_EQ(colour(shape), kNeutral) << shape;
    EXPECT_EQ(text(GetParam().edit), GetParam().typed);  // nothing cut or changed
}

// Display times must lie within 0 to 255, so 256, 300 and -99999 are refused; a character outside
// code page 1252 is refused; 22 characters exceed a field's 21.
INSTANTIATE_TEST_SUITE_P(
    Fields, RefusedFieldTest,
    ::testing::Values(RefusedFieldCase{"DisplayTime300", "Edit21", "300",
                                       "message: Time Exib: 300 is outside the range 0 to 255; nothing was sent."},
                      RefusedFieldCase{"DisplayTimeFarBelow", "Edit21", "-99999",
                                       "message: Time Exib: -99999 is outside the range 0 to 255; nothing was sent."},
                      RefusedFieldCase{"DisplayTime256", "Edit21", "256",
                                       "message: Time Exib: 256 is outside the range 0 to 255; nothing was sent."},
                      RefusedFieldCase{
                          "CharacterOutsideTheCodePage", "Edit16", QStringLiteral("10.0.0.\u0151"),
                          "message: Server IP: the character \"\u0151\" (U+0151) cannot be sent; the field holds code "
                          "page 1252 characters only, at most 21 of them."},
                      RefusedFieldCase{"TooLong", "Edit12", QString(22, QLatin1Char('n')),
                                       "message: TCName: 22 characters do not fit; the field holds at most 21."}),
    [](const auto& info) { return std::string(info.param.name); });

// Values read from terminal 5 with a field out of range, sent to 9: the refusal comes first, and no question
// that a Yes could not make good. Then a Terminal IP that 5 reported: asked apart, after the first question.
TEST_F(WindowTest, AFieldIsCheckedBeforeAnyQuestionAndEachQuestionIsAskedApart) {
    startUp();
    library.connect(0, 5, {10, 0, 0, 5});
    library.connect(1, 9, {10, 0, 0, 9});
    refreshTerminals(2);
    showPage("TabSheet6");
    // The values come from terminal 5 with a Terminal IP that 5 itself reported, and are then sent
    // to 9.
    click("BtnGetCfg");
    stconfig record{};
    record.tcid = 5;
    std::strcpy(record.cliip, "192.168.0.50");
    std::strcpy(record.servip, "192.168.0.1");
    record.timeexi = 5;
    library.configs.push_back(record);
    ASSERT_TRUE(waitFor([&] { return text("Edit17") == "192.168.0.50"; }));
    auto* list = find<QListWidget>("ListBConec");
    // Setting the current row from code also moves the selection to 9.
    list->setCurrentRow(1);
    ASSERT_EQ(window().service().terminals().selected(), 9);

    // An out-of-range time is refused with no question before it.
    find<QLineEdit>("Edit21")->setText("300");
    click("BtnSendCfg");
    EXPECT_EQ(prompt.boxes,
              (std::vector<std::string>{"message: Time Exib: 300 is outside the range 0 to 255; nothing was sent."}));

    find<QLineEdit>("Edit21")->setText("5");
    prompt.boxes.clear();
    // Yes to the source question, then No to the Terminal IP question: the questions are separate
    // and a single No sends nothing.
    prompt.answers = {true, false};
    click("BtnSendCfg");
    ASSERT_EQ(prompt.boxes.size(), 2u);
    EXPECT_NE(prompt.boxes[0].find("these values were read from 10.0.0.5:5"), std::string::npos) << prompt.boxes[0];
    EXPECT_NE(prompt.boxes[1].find("Terminal IP 192.168.0.50 is the address 10.0.0.5:5 reported"), std::string::npos)
        << prompt.boxes[1];
    EXPECT_TRUE(library.sentConfigs.empty());

    // Two Yes answers let the record go to terminal 9.
    prompt.answers = {true, true};
    click("BtnSendCfg");
    ASSERT_EQ(library.sentConfigs.size(), 1u);
    EXPECT_EQ(int32_t(library.sentConfigs[0].tcid), 9);
}

// While the question waits, terminal 9 leaves and the list moves to 5: the yes was for 9, so nothing goes
// to 5, and the window says why.
TEST_F(WindowTest, AYesHoldsForTheTerminalItsQuestionNamed) {
    startUp();
    library.connect(0, 5, {10, 0, 0, 5});
    library.connect(1, 9, {10, 0, 0, 9});
    refreshTerminals(2);
    showPage("TabSheet6");
    click("BtnGetParam");
    library.params.push_back(stparam{5, 1, 0});
    ASSERT_TRUE(waitFor([&] { return find<QLabel>("LabParamReadFrom")->text().contains("10.0.0.5"); }));
    find<QListWidget>("ListBConec")->setCurrentRow(1);
    ASSERT_EQ(window().service().terminals().selected(), 9);

    prompt.boxes.clear();
    prompt.answers = {true};
    // Runs while the first question is open: terminal 9 leaves and the refresh moves the list to
    // 5, yet the Yes still means 9.
    prompt.onBox = [&] {
        // Only at the first box, so the explanation box that follows does not refresh again.
        if (prompt.boxes.size() != 1) return;
        library.connect(1, 0, {});
        window().service().refreshTerminals();
    };
    click("BtnSendParam");
    prompt.onBox = nullptr;
    EXPECT_EQ(window().service().terminals().selected(), 5);
    EXPECT_TRUE(library.sentParams.empty());
    ASSERT_EQ(prompt.boxes.size(), 2u);
    // Nothing goes to 5; a second box says terminal 9 left.
    EXPECT_EQ(prompt.boxes[1], "message: Terminal 9 is not connected any more; nothing was sent.");
}

TEST_F(WindowTest, TheRefusalBoxShowsTheRefusedCharacterItself) {
    window::QtPrompt realPrompt;
    startUp(&realPrompt);
    library.connect(0, 5, {10, 0, 0, 5});
    refreshTerminals(1);
    showPage("TabSheet6");
    // U+4E2D lies outside code page 1252, so the Ethernet send is refused.
    find<QLineEdit>("Edit19")->setText(QStringLiteral("Olá \u4E2D"));
    QString shown;
    BoxAnswerer answerer([&](QMessageBox& box) {
        // The real box must show the refused character itself, not a replacement sign.
        shown = box.text();
        box.button(QMessageBox::Ok)->click();
    });
    click("BtnSendCfg");
    EXPECT_EQ(answerer.boxes, 1);
    EXPECT_EQ(shown, QStringLiteral("Text 1: the character \"\u4E2D\" (U+4E2D) cannot be sent; the field holds code "
                                    "page 1252 characters only, at most 21 of them."));
    EXPECT_TRUE(library.sentConfigs.empty());
}

// After a load the price column shows every price whole; it never shrinks below what it was.
struct PriceWidthCase {
    const char* name;
    std::vector<catalogue::PriceRow> rows;
    bool widens;
    const char* lastShown;  // the last row's price as the grid shows it: the figures, no padding
};

void PrintTo(const PriceWidthCase& c, std::ostream* out) {
    *out << c.name;
}

class PriceColumnTest : public WindowTest, public ::testing::WithParamInterface<PriceWidthCase> {};

TEST_P(PriceColumnTest, IsAtLeastAsWideAsItsWidestText) {
    database.rows = GetParam().rows;
    startUp();
    auto* grid = find<QTableView>("StringGrid1");
    // What the grid itself asks for its texts, every row being in view.
    EXPECT_GE(grid->columnWidth(2), static_cast<QAbstractItemView*>(grid)->sizeHintForColumn(2));
    if (GetParam().widens)
        EXPECT_GT(grid->columnWidth(2), 60);
    else
        EXPECT_EQ(grid->columnWidth(2), 60);
    const QAbstractItemModel* model = grid->model();
    // The grid shows prices without their padding spaces.
    EXPECT_EQ(model->index(int(GetParam().rows.size()) - 1, 2).data().toString(), GetParam().lastShown);

    // The operator's wider column stays wider after a reload.
    grid->setColumnWidth(2, 200);
    click("BtnProdRel");
    EXPECT_EQ(grid->columnWidth(2), 200);
}

// A small price fits the designed 60 pixels; a price in the millions widens the column; a price
// longer than the padding widens it and is still shown whole.
INSTANTIATE_TEST_SUITE_P(
    Tables, PriceColumnTest,
    ::testing::Values(
        PriceWidthCase{"SmallPrices", {{"1", "Leite", "          3,20"}}, false, "3,20"},
        PriceWidthCase{
            "Millions", {{"1", "Leite", "          3,20"}, {"2", "Carro", "  1.234.567,89"}}, true, "1.234.567,89"},
        PriceWidthCase{"LongerThanItsPadding", {{"3", "Casa", "123.456.789.012,34"}}, true, "123.456.789.012,34"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WindowTest, TheLogKeepsItsLastLinesAndHandsEveryLineOn) {
    std::vector<std::string> copied;
    // Set before start-up, so the copy also gets the two start-up lines: total query lines plus 2.
    window().setLogCopy([&](const std::string& line) { copied.push_back(line); });
    startUp();
    showPage("TabSheet4");
    auto* memo = find<QPlainTextEdit>("MemoRecv");
    EXPECT_EQ(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    // Every query answered is a log line: from 400 terminals, so that each stays within its budget of
    // query lines.
    const int total = TFLumevar::kLogLines + 50;
    for (int code = 1; code <= total; ++code)
        library.queries.push_back({1 + code % 400, terminal::Hex(uint32_t(code + 0x1000), 4), 4});
    // Ten thousand lines take a while on a busy machine.
    EXPECT_TRUE(QTest::qWaitFor([&] { return library.queries.empty(); }, 30000));
    ASSERT_TRUE(waitFor([&] { return copied.size() == size_t(total) + 2; }));

    const QStringList lines = logLines();
    ASSERT_EQ(lines.size(), TFLumevar::kLogLines);
    // The log holds kLogLines + 52 lines in all and keeps kLogLines, so the 2 start-up lines and
    // codes 1 to 50 drop out: the first kept is code 51.
    EXPECT_EQ(lines.front().toStdString(), "#" + terminal::Hex(uint32_t(0x1000 + 51), 4));
    EXPECT_EQ(lines.back().toStdString(), "#" + terminal::Hex(uint32_t(0x1000 + total), 4));
    EXPECT_EQ(copied.front(), "DLL Version: 00001234");
    // Lines dropped from the memo were still handed on: the copy starts with the first start-up
    // line and ends with the memo's last line.
    EXPECT_EQ(copied.back(), lines.back().toStdString());
    QScrollBar* bar = memo->verticalScrollBar();
    EXPECT_EQ(bar->value(), bar->maximum());  // followed the new lines
}

TEST_F(WindowTest, TheLogFollowsNewLinesUnlessTheOperatorScrolledUp) {
    startUp();
    showPage("TabSheet4");
    auto* memo = find<QPlainTextEdit>("MemoRecv");
    QScrollBar* bar = memo->verticalScrollBar();
    // Queues count codes spread over 400 terminals, waits until all are taken, then processes
    // events so the memo and its scroll bar are laid out before the checks.
    const auto respond = [&](int from, int count) {
        // From many terminals, each within its budget of query lines.
        for (int code = from; code < from + count; ++code)
            library.queries.push_back({1 + code % 400, terminal::Hex(uint32_t(code), 4), 4});
        EXPECT_TRUE(QTest::qWaitFor([&] { return library.queries.empty(); }, 30000));
        QApplication::processEvents();
    };
    // kLogLines - 2 query lines plus the 2 start-up lines fill the memo exactly.
    respond(0x1000, TFLumevar::kLogLines - 2);  // the memo is full
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());

    // Scrolled up to read: new lines, and lines dropped at the top, leave the operator's place.
    bar->setValue(bar->maximum() / 2);
    // The text of the line at the viewport's top left; it must still be there after new lines
    // arrive and lines drop at the top.
    const QString reading = memo->cursorForPosition(QPoint(4, 4)).block().text();
    respond(0x4000, 100);
    EXPECT_EQ(logLines().size(), TFLumevar::kLogLines);
    // 100 codes from 0x4000 end at 0x4063, logged as "#4063"; the later 20 codes from 0x5000 end
    // at "#5013".
    EXPECT_EQ(logLines().back(), "#4063");
    EXPECT_LT(bar->value(), bar->maximum());
    EXPECT_EQ(memo->cursorForPosition(QPoint(4, 4)).block().text(), reading);

    // Back at the bottom, it follows again.
    bar->setValue(bar->maximum());
    respond(0x5000, 20);
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_EQ(logLines().back(), "#5013");
}

// The currency text goes in front of every price, within the answer's 100 bytes and code page 1252.
struct CurrencyCase {
    // What is typed after selecting all, what the field must keep, and the boxes the refusal must
    // give.
    const char* name;
    QString typed;  // typed after selecting all
    QString kept;
    std::vector<std::string> boxes;
};

void PrintTo(const CurrencyCase& c, std::ostream* out) {
    *out << c.name;
}

class CurrencyTest : public WindowTest, public ::testing::WithParamInterface<CurrencyCase> {};

TEST_P(CurrencyTest, RefusesWithAShortMessageWhatTheAnswerCannotCarry) {
    startUp();
    auto* currency = find<QLineEdit>("EdtCurrency");
    currency->selectAll();
    type(currency, GetParam().typed);
    EXPECT_EQ(currency->text(), GetParam().kept);
    // Waits for at least the expected boxes, then processes events once more so the exact
    // comparison also catches an extra box.
    waitFor([&] { return prompt.boxes.size() >= GetParam().boxes.size(); });
    QApplication::processEvents();
    EXPECT_EQ(prompt.boxes, GetParam().boxes);

    // What the field kept is what the next answer carries.
    library.queries.push_back({3, "123", 3});
    EXPECT_TRUE(waitFor([&] { return !library.answers.empty(); }));
    // The answer carries 100 bytes: a currency of 100 fills it.
    EXPECT_EQ(library.answers[0].price,
              (window::ToCp1252(GetParam().kept).value() + "          3,20").substr(0, QX_ANSWER_TEXT));
}

// A character outside code page 1252 keeps what came before it; 100 characters fit; the 101st is
// refused.
INSTANTIATE_TEST_SUITE_P(
    Texts, CurrencyTest,
    ::testing::Values(
        CurrencyCase{"Euro", QStringLiteral("€"), QStringLiteral("€"), {}},
        CurrencyCase{"Rouble",
                     QStringLiteral("€₽"),
                     QStringLiteral("€"),
                     {"message: Currency: the character \"\u20BD\" (U+20BD) cannot be used; the field holds code page "
                      "1252 characters only."}},
        CurrencyCase{"HundredBytes", QString(100, QLatin1Char('c')), QString(100, QLatin1Char('c')), {}},
        CurrencyCase{"HundredAndOne",
                     QString(101, QLatin1Char('c')),
                     QString(100, QLatin1Char('c')),
                     {"message: Currency: 101 characters do not fit; the field holds at most 100."}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WindowTest, TheStatusLineTellsHowTheLastLoadEnded) {
    auto status = [&] { return find<QLabel>("LabLoadStatus")->text(); };
    // Before start-up both halves are shown: the server does not listen and no table is loaded.
    EXPECT_EQ(status(), "Terminal server not listening; Price table not loaded yet");
    startUp();
    const QRegularExpression ended(
        QStringLiteral("^2 rows; last load ended \\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\d, took \\d+\\.\\d\\d s$"));
    EXPECT_TRUE(ended.match(status()).hasMatch()) << status().toStdString();
    QWidget* line = find("LabLoadStatus");
    EXPECT_TRUE(line->isVisible());
    // The status line lies at or below the bottom edge of the tab widget, so it covers no page.
    EXPECT_GE(line->mapTo(&window(), QPoint(0, 0)).y(), find("PageControl1")->mapTo(&window(), QPoint(0, 425)).y());

    database.loadError = "connection lost\r\nat line 2";
    click("BtnProdRel");
    const QRegularExpression failed(
        QStringLiteral("^2 rows; last load failed \\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\d after \\d+\\.\\d\\d s: "
                       "connection lost at line 2$"));
    EXPECT_TRUE(waitFor([&] { return failed.match(status()).hasMatch(); })) << status().toStdString();
    EXPECT_TRUE(find<QAbstractButton>("BtnProdRel")->isEnabled());
}

// While the terminal server does not listen (its start failed), the status line says so first; once Start
// brings it up, no more.
TEST_F(WindowTest, TheStatusLineSaysWhenTerminalsCannotConnect) {
    // With startResult 0 the server start fails; starting it again with 1 removes the
    // not-listening part of the status.
    library.startResult = 0;
    startUp();
    const auto status = [&] { return find<QLabel>("LabLoadStatus")->text(); };
    EXPECT_TRUE(status().startsWith("Terminal server not listening; ")) << status().toStdString();
    prompt.boxes.clear();
    library.startResult = 1;
    window().service().startServer();
    EXPECT_FALSE(status().contains("not listening")) << status().toStdString();
}

// The log tells what happened; typing into it changes nothing.
TEST_F(WindowTest, TypingIntoTheLogChangesNothing) {
    startUp();
    auto* log = find<QPlainTextEdit>("MemoRecv");
    const QString before = log->toPlainText();
    ASSERT_FALSE(before.isEmpty());
    log->setFocus();
    // The log is read-only: typed text and Backspace leave it as it was.
    QTest::keyClicks(log, "forged line");
    QTest::keyClick(log, Qt::Key_Backspace);
    EXPECT_EQ(log->toPlainText(), before);
}

// Under the shipped Portuguese texts every caption shows whole: no label, check box or button cuts its text.
TEST_F(WindowTest, ThePortugueseCaptionsAreNotCut) {
    // The shipped Portuguese language file is copied into the temporary program directory, and the
    // settings file there names it.
    std::filesystem::copy_file(std::filesystem::path(PELNOR_SHIPPED_SETTINGS) / "pt_BR.ini",
                               programDir() / "pt_BR.ini");
    std::ofstream(programDir() / "tq730.ini") << "[GENERAL]\nlanguage=pt_BR.ini\n";
    startUp();
    ASSERT_EQ(find<QAbstractButton>("BtnSendCfg")->text(), "Enviar");
    // The status line speaks the language too.
    const QString status = find<QLabel>("LabLoadStatus")->text();
    EXPECT_TRUE(status.startsWith("2 linhas; \u00FAltima carga terminou ")) << status.toStdString();
    for (int page = 0; page < find<QTabWidget>("PageControl1")->count(); ++page) {
        find<QTabWidget>("PageControl1")->setCurrentIndex(page);
        QApplication::processEvents();
        for (QWidget* widget : window().findChildren<QWidget*>()) {
            // Hidden widgets are skipped, and the status line too, since it wraps its text.
            if (!widget->isVisible() || widget->objectName() == "LabLoadStatus") continue;  // the status line wraps
            QString text;
            int needed = 0;
            if (auto* push = qobject_cast<QPushButton*>(widget)) {
                // A push button's hint has a style's minimum width; what matters is the text and its margins.
                text = push->text().remove(QLatin1Char('&'));
                needed = push->fontMetrics().horizontalAdvance(text) +
                         2 * push->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, push);
            } else if (auto* box = qobject_cast<QCheckBox*>(widget)) {
                text = box->text();
                needed = box->sizeHint().width();
            } else if (auto* label = qobject_cast<QLabel*>(widget)) {
                text = label->text();
                needed = label->sizeHint().width();
            } else {
                continue;
            }
            EXPECT_GE(widget->width(), needed) << widget->objectName().toStdString() << ": " << text.toStdString();
            // Grown, it still lies inside what holds it.
            EXPECT_TRUE(widget->parentWidget()->rect().contains(widget->geometry()))
                << widget->objectName().toStdString() << " leaves "
                << widget->parentWidget()->objectName().toStdString();
        }
    }
}

TEST_F(WindowTest, F5Reloads) {
    startUp();
    showPage("TabSheet4");
    database.rows.push_back({"456", "Arroz", "          9,90"});
    database.calls.clear();
    activate();
    // The F5 shortcut reaches only the active window; it must run exactly one load, giving three
    // records plus the empty row.
    QTest::keyClick(&window(), Qt::Key_F5);
    EXPECT_TRUE(waitFor([&] { return !window().service().loadRunning(); }));
    EXPECT_EQ(database.calls, (std::vector<std::string>{"load"}));
    EXPECT_EQ(find<QTableView>("StringGrid1")->model()->rowCount(), 4);
    EXPECT_TRUE(find<QLabel>("LabLoadStatus")->text().startsWith("3 rows; last load ended"));
}

TEST_F(WindowTest, CtrlFFindsTheNextCodeOrDescriptionWithoutChangingTheGrid) {
    // The third and fourth rows carry code page 1252 bytes, to check that the search folds those
    // letters too.
    database.rows = {{"789", "Cafe Torrado", "          4,50"},
                     {"123", "Leite", "          3,20"},
                     {"555", "Caf\xE9 Sol\xDAvel", "          7,00"},
                     {"9789", "P\xE3o", "          0,80"}};
    startUp();
    showPage("TabSheet4");
    auto* grid = find<QTableView>("StringGrid1");
    activate();
    // Ctrl+F opens the find box, gives it the focus and switches to the Products page even from
    // the log page.
    QTest::keyClick(&window(), Qt::Key_F, Qt::ControlModifier);
    auto* box = find<QLineEdit>("EdtFind");
    ASSERT_TRUE(box->isVisible());
    EXPECT_TRUE(box->hasFocus());
    EXPECT_EQ(find<QTabWidget>("PageControl1")->currentWidget()->objectName(), "TabSheet1");

    struct Step {
        QString text;
        int row;  // the current row after Enter; -1: where it was
        int column;
    };
    const Step steps[] = {
        {"caf", 0, 1},                   // a description, case ignored
        {"caf", 2, 1},                   // Enter again: the next match
        {"caf", 0, 1},                   // round to the first again
        {"789", 3, 0},                   // a code, from the row after the current one
        {QStringLiteral("SOLÚ"), 2, 1},  // code page 1252 letters fold too
        {"nowhere", 2, 1},               // no match: the grid stays where it is
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.text.toStdString());
        // The text is set only when it differs, so repeated steps press Enter on the same text and
        // search from the current row onwards.
        if (box->text() != step.text) box->setText(step.text);
        QTest::keyClick(box, Qt::Key_Return);
        // "caf" finds row 0, then row 2, then wraps to row 0; "789" searched from row 1 finds code
        // 9789 in row 3, so a code matches anywhere in it; "SOLÚ" from row 4 wraps to row 2;
        // "nowhere" stays at row 2.
        EXPECT_EQ(grid->currentIndex().row(), step.row);
        EXPECT_EQ(grid->currentIndex().column(), step.column);
    }
    const QAbstractItemModel* model = grid->model();
    // Searching moves the current cell only; the rows and their order stay as loaded.
    const char* const codes[] = {"789", "123", "555", "9789", ""};
    ASSERT_EQ(model->rowCount(), 5);
    for (int row = 0; row < 5; ++row) EXPECT_EQ(model->index(row, 0).data().toString(), codes[row]);

    // Open, the box lies below every row the grid shows: it covers no price.
    const QRect cells(grid->viewport()->mapTo(&window(), QPoint(0, 0)), grid->viewport()->size());
    const QRect boxArea(box->mapTo(&window(), QPoint(0, 0)), box->size());
    EXPECT_FALSE(cells.intersects(boxArea));
    EXPECT_GE(boxArea.top(), QRect(grid->mapTo(&window(), QPoint(0, 0)), grid->size()).bottom());

    QTest::keyClick(box, Qt::Key_Escape);
    EXPECT_FALSE(box->isVisible());
    EXPECT_EQ(grid->geometry(), QRect(8, 8, 457, 361)) << "the grid as designed again";
}

TEST_F(WindowTest, TheTerminalListShowsEachTerminalsHelloName) {
    // A code page 1252 byte in the hello name; the list must show it converted, after address:id,
    // and also as the row's tooltip.
    failing.names[5] = "Caixa \xC1gua";  // code page 1252
    startUp();
    library.connect(0, 5, {10, 0, 0, 5});
    library.connect(1, 9, {10, 0, 0, 9});
    refreshTerminals(2);
    auto* list = find<QListWidget>("ListBConec");
    EXPECT_EQ(list->item(0)->text(), QStringLiteral("10.0.0.5:5 Caixa Água"));
    EXPECT_EQ(list->item(0)->toolTip(), QStringLiteral("Caixa Água"));
    EXPECT_EQ(list->item(1)->text(), "10.0.0.9:9");
    EXPECT_TRUE(list->item(1)->toolTip().isEmpty());  // no name: the address and id alone, no tooltip
}

}  // namespace
