// pelnor-server: the price-checker service with its operator window.
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "app/auto_reload.h"
#include "app/firebird_shop_database.h"
#include "app/settings_check.h"
#include "app/signal_notifier.h"
#include "app/status_console.h"
#include "app/stop_deadline.h"
#include "base/program_directory.h"
#include "common/cp1252.h"
#include "common/pelnor_ini.h"
#include "terminal/qx_library.h"
#include "window/main_window.h"
#include "window/qt_prompt.h"

int main(int argc, char** argv) {
    // The settings check needs no display: it runs before anything of the window.
    if (argc == 2 && std::string_view(argv[1]) == "--check") {
        int qtArgc = 1;
        QCoreApplication application(qtArgc, argv);
        return app::RunSettingsCheck("pelnor-server", base::ProgramDirectory(), std::filesystem::current_path());
    }
    // First in, last out: it watches every destructor below.
    app::StopDeadline stopDeadline;
    app::SignalNotifier::blockSignals();
    QApplication application(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(window::kApplicationTitle));
    // SIGTERM or SIGINT come from the system or a shell, not the operator: end without the question, and
    // from the first moment, so that a box of the start-up (the database could not be opened) does not keep
    // the program waiting for a click that never comes. exit(), not quit(): quit() closes the windows first,
    // which would ask the close question; exit() also leaves the box's own event loop.
    bool stopRequested = false;
    app::SignalNotifier signalNotifier;
    QObject::connect(&signalNotifier, &app::SignalNotifier::stopRequested, [&stopRequested] {
        stopRequested = true;
        QCoreApplication::exit(0);
    });

    const auto programDirectory = base::ProgramDirectory();
    terminal::QxLibrary library;
    app::FirebirdShopDatabase database(programDirectory, std::filesystem::current_path());
    window::QtPrompt prompt;
    // pelnor.ini is read once; each section's reader takes what it needs from it.
    const common::PelnorIni pelnorIni = common::ReadPelnorIni(programDirectory);
    app::StatusConsole statusConsole(programDirectory, pelnorIni);
    window::TFLumevar mainWindow(library, database, prompt, programDirectory, nullptr, &statusConsole.view());
    // The memo keeps the last lines only; the whole log goes to standard output (the journal), as
    // pelnor-serverd writes it.
    mainWindow.setLogCopy([](const std::string& line) {
        std::fprintf(stdout, "%s\n", common::Cp1252ToUtf8(line).c_str());
        std::fflush(stdout);
    });
    mainWindow.startUp();
    if (stopRequested) {
        stopDeadline.arm(app::kStopGrace, [] { app::EndNowAfterStopDeadline("pelnor-server", app::kStopGrace, 0); });
        return EXIT_SUCCESS;
    }
    // The database could not be opened: the error box has been shown, the program ends.
    if (mainWindow.endRequested()) return EXIT_FAILURE;
    statusConsole.start(mainWindow.service());
    mainWindow.show();

    auto reloadSettings = app::ParseReloadSettings(pelnorIni.ini);
    reloadSettings.problems.insert(reloadSettings.problems.begin(), pelnorIni.problems.begin(),
                                   pelnorIni.problems.end());
    app::AutoReload autoReload(
        reloadSettings.settings, [&](terminal::LoadTrigger trigger) { mainWindow.requestReload(trigger); },
        [&](const std::string& line, terminal::LogPriority priority) { mainWindow.appendLog(line, priority); });
    autoReload.reportProblems(reloadSettings.problems);
    autoReload.setPatchable([&] { return mainWindow.service().tablePatchable(); });
    database.keepChangesFor(reloadSettings.settings.keepChanges);
    autoReload.start(database.loadingConnection());
    mainWindow.service().reloadAtNewDay(reloadSettings.settings.newDay);
    const int status = application.exec();
    stopDeadline.arm(app::kStopGrace,
                     [status] { app::EndNowAfterStopDeadline("pelnor-server", app::kStopGrace, status); });
    statusConsole.stop();
    return status;  // the load is cancelled and the database let go as the core goes
}
