// pelnor-server: the price-checker service with its operator window.
#include <QApplication>
#include <cstdlib>
#include <filesystem>

#include "app/auto_reload.h"
#include "app/firebird_shop_database.h"
#include "app/program_directory.h"
#include "app/signal_notifier.h"
#include "terminal/qx_library.h"
#include "window/main_window.h"
#include "window/qt_prompt.h"

int main(int argc, char** argv) {
    app::SignalNotifier::blockSignals();
    QApplication application(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(window::kApplicationTitle));

    const auto programDirectory = app::ProgramDirectory();
    terminal::QxLibrary library;
    app::FirebirdShopDatabase database(programDirectory, std::filesystem::current_path());
    window::QtPrompt prompt;
    window::TFLumevar mainWindow(library, database, prompt, programDirectory);
    mainWindow.formCreate();
    // The database could not be opened: the error box has been shown, the program ends.
    if (mainWindow.endRequested()) return EXIT_FAILURE;
    // SIGTERM or SIGINT come from the system or a shell, not the operator: end without the question.
    app::SignalNotifier signalNotifier;
    // exit(), not quit(): quit() closes the windows first, which would ask the close question.
    QObject::connect(&signalNotifier, &app::SignalNotifier::stopRequested, [] { QCoreApplication::exit(0); });
    mainWindow.show();

    const auto reloadSettings = app::ReadReloadSettings(programDirectory);
    app::AutoReload autoReload(
        reloadSettings.settings, [&](terminal::LoadTrigger trigger) { mainWindow.requestReload(trigger); },
        [&](const std::string& line) { mainWindow.appendLog(line); });
    autoReload.reportProblems(reloadSettings.problems);
    autoReload.start(database.loadingConnection());
    return application.exec();
}
