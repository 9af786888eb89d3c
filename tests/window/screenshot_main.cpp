// Renders the operator window into a PNG for the documentation: a few products loaded, one terminal
// connected and a little traffic in the log, all scripted; no library, database or display needed.
#include <cstdio>
#include <filesystem>

#include <QApplication>
#include <QListWidget>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include "terminal/fake_library.h"
#include "terminal/recorders.h"
#include "window/main_window.h"

// Exit status 2 means a wrong argument count; 1 means the terminal never listed, the answers never
// came, or the PNG could not be saved.
int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: %s <output.png> [TabSheet4|TabSheet1|TabSheet6]\n", argv[0]);
        return 2;
    }
    // Offscreen is chosen only when the caller has set no platform, so a run under a real display
    // can still pick its own.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);

    testsupport::FakeLibrary library;
    library.version = 0x000E0A00;
    // The 3 here is the same terminal number that the scripted queries below carry, so their
    // answers go to this connected terminal.
    library.connect(0, 3, {192, 168, 0, 20});
    testsupport::FakeDatabase database;
    // Both scripted query codes, 7891910000197 and 7896036090244, are among these rows, so each
    // query finds a product. Prices are text, right-aligned with a decimal comma.
    database.rows = {
        {"7891000100103", "Acucar Cristal 1kg", "          4,79"},
        {"7896005800019", "Arroz Tipo 1 5kg", "         24,90"},
        {"7891910000197", "Cafe Torrado 500g", "         17,49"},
        {"7891000053508", "Chocolate ao Leite", "          6,99"},
        {"7894900011517", "Refrigerante 2L", "          9,89"},
        {"7891149103102", "Feijao Carioca 1kg", "          8,45"},
        {"7896036090244", "Leite Integral 1L", "          5,29"},
        {"7891024134702", "Macarrao Espaguete", "          4,35"},
        {"7891079000229", "Oleo de Soja 900ml", "          7,99"},
        {"7896004000014", "Sabao em Po 1kg", "         13,90"},
        {"7891150027282", "Shampoo Neutro 350ml", "         11,75"},
    };
    testsupport::ScriptedPrompt prompt;
    // The window gets a scratch directory in the temporary folder. It is removed before the grab,
    // which draws the widget itself and needs no files.
    const std::filesystem::path programDir = std::filesystem::temp_directory_path() / "pelnor-screenshot";
    std::filesystem::create_directories(programDir);

    window::TFLumevar window(library, database, prompt, programDir);
    window.formCreate();
    window.show();
    // The terminal list refreshes every 3 seconds; once now is enough for the picture.
    auto* timer1 = window.findChild<QTimer*>(QStringLiteral("Timer1"));
    // A 1 ms interval makes the timer fire almost at once instead of after the 3 second refresh.
    timer1->start(1);
    auto* list = window.findChild<QListWidget*>(QStringLiteral("ListBConec"));
    // qWaitFor keeps processing events for up to 5 seconds. A failed wait is only recorded here,
    // so the directory is still removed before the program reports the failure.
    const bool listed = QTest::qWaitFor([&] { return list->count() == 1; }, 5000);
    // Stopping the timer keeps the list from refreshing again while the picture is taken.
    timer1->stop();
    // The queries are set only after the terminal is listed. Waiting for exactly two answers means
    // both were served.
    library.queries = {{3, "7891910000197", 13}, {3, "7896036090244", 13}};
    const bool answered = QTest::qWaitFor([&] { return library.answers.size() == 2; }, 5000);
    if (argc == 3) {
        auto* pages = window.findChild<QTabWidget*>(QStringLiteral("PageControl1"));
        // A tab name that matches no child widget leaves the current tab showing, without an
        // error.
        if (auto* page = pages->findChild<QWidget*>(QString::fromLocal8Bit(argv[2]))) pages->setCurrentWidget(page);
    }
    QTest::qWait(50);  // let the last paint events through
    std::filesystem::remove_all(programDir);
    if (!listed || !answered || !window.grab().save(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "could not render the window into %s\n", argv[1]);
        return 1;
    }
    return 0;
}
