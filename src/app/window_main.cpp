// pelnor-server: the price-checker service with its operator window.
#include <QApplication>
#include <QHostAddress>
#include <chrono>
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
#include "front/attached_service.h"
#include "front/local_service.h"
#include "status/status_settings.h"
#include "terminal/qx_library.h"
#include "window/main_window.h"
#include "window/qt_prompt.h"

namespace {

constexpr const char* kUsage =
    "Usage: pelnor-server [--attach | --in-process | --check | --help]\n"
    "The operator window. When the service (pelnor-serverd) answers on its web console (pelnor.ini [STATUS]),\n"
    "the window opens attached to it; else it runs the service in this process.\n"
    "  --attach      attach to the service, waiting for it when it does not answer yet\n"
    "  --in-process  run the service in this process, even with another one running\n"
    "  --check       read every settings file as the service would and report\n";

// How long start-up waits for the service's console before running the service itself.
constexpr std::chrono::milliseconds kServiceProbe{1500};

// Where the service's console answers on this machine, as pelnor.ini [STATUS] sets it; none when off.
std::optional<front::ServiceAddress> ConsoleAddress(const common::PelnorIni& pelnorIni,
                                                    const std::filesystem::path& programDir) {
    const status::StatusSettings settings = status::ParseStatusSettings(pelnorIni, programDir).settings;
    if (settings.port == 0) return std::nullopt;
    QString host = QString::fromStdString(settings.bindAddress);
    // Listening on every address: reach it on this machine's own.
    if (host == QLatin1String("0.0.0.0")) host = QStringLiteral("127.0.0.1");
    if (host == QLatin1String("::")) host = QStringLiteral("::1");
    QUrl base;
    base.setScheme(settings.https() ? QStringLiteral("https") : QStringLiteral("http"));
    base.setHost(host);
    base.setPort(settings.port);
    base.setPath(QStringLiteral("/"));
    return front::ServiceAddress{base, settings.token};
}

}  // namespace

int main(int argc, char** argv) {
    enum class Mode { Choose, Attach, InProcess } mode = Mode::Choose;
    if (argc == 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc == 2 && std::string_view(argv[1]) == "--attach") mode = Mode::Attach;
    if (argc == 2 && std::string_view(argv[1]) == "--in-process") mode = Mode::InProcess;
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
    window::QtPrompt prompt;
    // pelnor.ini is read once; each section's reader takes what it needs from it.
    const common::PelnorIni pelnorIni = common::ReadPelnorIni(programDirectory);
    const auto console = ConsoleAddress(pelnorIni, programDirectory);
    if (mode == Mode::Attach && !console) {
        std::fputs("pelnor-server: --attach: pelnor.ini [STATUS] Port=0 turns the service's console off\n", stderr);
        return 2;
    }
    if (mode == Mode::Attach || (mode == Mode::Choose && console && front::ServiceAnswers(*console, kServiceProbe))) {
        // A front end of the running service: no database, no terminal port, no console of its own.
        window::TFLumevar attachedWindow(
            prompt, [&](terminal::ServiceView& view, catalogue::ProgressReporter& progress) {
                return std::make_unique<front::AttachedService>(*console, view, progress, prompt, programDirectory);
            });
        // Where this window's figures come from, for whoever reads the program's output.
        std::fprintf(stdout, "pelnor-server: attached to the service at %s\n",
                     console->base.toString().toUtf8().constData());
        std::fflush(stdout);
        attachedWindow.startUp();
        if (stopRequested) return EXIT_SUCCESS;
        attachedWindow.show();
        const int status = application.exec();
        stopDeadline.arm(app::kStopGrace,
                         [status] { app::EndNowAfterStopDeadline("pelnor-server", app::kStopGrace, status); });
        return status;
    }
    terminal::QxLibrary library;
    app::FirebirdShopDatabase database(programDirectory, std::filesystem::current_path());
    app::StatusConsole statusConsole(programDirectory, pelnorIni);
    std::unique_ptr<catalogue::ProgressTee> progressTee;
    window::TFLumevar mainWindow(prompt, [&](terminal::ServiceView& view, catalogue::ProgressReporter& progress) {
        progressTee = std::make_unique<catalogue::ProgressTee>(progress, statusConsole.progress());
        return std::make_unique<front::LocalService>(library, database, prompt,
                                                     std::vector<terminal::ServiceView*>{&view, &statusConsole.view()},
                                                     *progressTee, programDirectory, mainWindow);
    });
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
