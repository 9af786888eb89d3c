// pelnor-serverd: the price-checker service without a window.
#include <unistd.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QStringList>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "app/auto_reload.h"
#include "app/console_front.h"
#include "app/firebird_shop_database.h"
#include "app/journal_output.h"
#include "app/journal_stream.h"
#include "app/settings_check.h"
#include "app/signal_notifier.h"
#include "app/status_console.h"
#include "app/stop_deadline.h"
#include "app/systemd_notifier.h"
#include "base/program_directory.h"
#include "common/pelnor_ini.h"
#include "service_loop/query_wakeup.h"
#include "terminal/qx_library.h"
#include "terminal/service.h"
#include "terminal/service_views.h"

namespace {

// Printed whole on standard output for --help, and on standard error after the reason when the
// command line is refused.
constexpr const char* kUsage =
    "Usage: pelnor-serverd [--help | --version | --check]   (-- ends the options; no other argument)\n"
    "Answers the price queries of the terminals from the price table of the shop's database.\n"
    "Everything is read from the settings files in the program's directory, or in $PELNOR_HOME when set:\n"
    "  Calmiro.ini, caminho.ini, aliases.conf, tq730.ini, qx730pel.ini, pelnor.ini; Caminho.dir in the current\n"
    "  directory. pelnor.ini [STATUS] sets the web console (http://127.0.0.1:7731/ by default); [RELOAD]:\n"
    "  Event (a Firebird event that reloads the price table), Interval (seconds between timed reloads),\n"
    "  Settle (seconds of quiet after the last event before the reload), NewDay (1: reload just after the\n"
    "  database's midnight; on by default when Event or Interval is set), ChangeLogDays (how long the\n"
    "  database's change log keeps its lines).\n"
    "Log lines go to standard output, messages to standard error.\n"
    "SIGHUP reloads the price table; SIGTERM and SIGINT stop the service.\n"
    "--check reads every settings file as the service would and shows each value in effect with the file and\n"
    "  line it came from, opens the database and counts the price rows, looks for the triggers of Event, loads\n"
    "  the console's certificate and tries both ports; exit status 0, or 1 with the reasons.\n";

}  // namespace

int main(int argc, char** argv) {
    {
        // The service takes no arguments besides these; anything else is a mistake worth a clear refusal.
        QCommandLineParser parser;
        const QCommandLineOption help(QStringList{"help", "h"});
        const QCommandLineOption version("version");
        const QCommandLineOption check("check");
        parser.addOptions({help, version, check});
        QStringList arguments;
        // All of argv goes to the parser, the program name included: parse takes the first element
        // as the program name and skips it.
        for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
        // Positional arguments are refused even when parse succeeds; errorText is then empty, so
        // the message names the first of them: `pelnor-serverd foo` prints unknown argument 'foo'
        // and exits with status 2.
        if (!parser.parse(arguments) || !parser.positionalArguments().isEmpty()) {
            const QString why = parser.errorText().isEmpty()
                                    ? QStringLiteral("unknown argument '%1'").arg(parser.positionalArguments().first())
                                    : parser.errorText();
            std::fprintf(stderr, "pelnor-serverd: %s\n%s", why.toLocal8Bit().constData(), kUsage);
            return 2;
        }
        if (parser.isSet(help)) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (parser.isSet(version)) {
            std::puts("pelnor-serverd " PELNOR_VERSION);
            return 0;
        }
        if (parser.isSet(check)) {
            // The check gets a core application built on argv[0] only, so no option reaches Qt;
            // its status, 0 or 1, becomes the exit status without the service ever starting.
            int qtArgc = 1;
            QCoreApplication application(qtArgc, argv);
            return app::RunSettingsCheck("pelnor-serverd", base::ProgramDirectory(), std::filesystem::current_path());
        }
    }

    // First in, last out: it watches every destructor below.
    app::StopDeadline stopDeadline;
    // Runs before the application and the service exist, so every thread they start inherits the
    // blocked mask.
    app::SignalNotifier::blockSignals();
    // A count of 1 hands Qt the program name only; the options were already handled above.
    int qtArgc = 1;
    QCoreApplication application(qtArgc, argv);
    QCoreApplication::setApplicationName("QX730 Pelnor");

    const auto programDirectory = base::ProgramDirectory();
    terminal::QxLibrary library;
    app::FirebirdShopDatabase database(programDirectory, std::filesystem::current_path());
    app::ConsoleFront front;
    app::SystemdNotifier systemd;
    front.alsoTell(systemd);
    // Under systemd each line goes to the journal with its priority and fields, not as plain text.
    const app::JournalOutput journal("pelnor-serverd");
    // Only standard output decides whether lines go to the journal; the second argument tells the
    // front whether standard error is the journal's stream as well.
    if (app::IsJournalStream(STDOUT_FILENO))
        front.sendToJournal(
            [&journal](const std::string& utf8, terminal::LogPriority priority,
                       const std::vector<terminal::LogField>& fields) { return journal.send(utf8, priority, fields); },
            app::IsJournalStream(STDERR_FILENO));
    // pelnor.ini is read once; each section's reader takes what it needs from it.
    const common::PelnorIni pelnorIni = common::ReadPelnorIni(programDirectory);
    // Parses its [STATUS] settings from the same pelnorIni; with Port=0 it opens no store.
    app::StatusConsole statusConsole(programDirectory, pelnorIni);
    terminal::ServiceViews views{&front, &statusConsole.view()};
    // Load progress goes both to the front and to the console's own progress.
    catalogue::ProgressTee progress(front, statusConsole.progress());
    terminal::Service service(library, database, front, views, progress, programDirectory);

    service_loop::QueryWakeup queryWakeup(library, service);
    QTimer serviceTimer;
    serviceTimer.setInterval(terminal::Service::kTickInterval);
    // Every tick runs on the event loop's thread in this order: the service, then the query
    // wakeup, then the systemd notifier.
    QObject::connect(&serviceTimer, &QTimer::timeout, [&] {
        service.tick();
        queryWakeup.follow();
        systemd.tick();
    });
    serviceTimer.start();
    QTimer terminalTimer;
    terminalTimer.setInterval(terminal::Service::kTerminalListInterval);
    // Connected now but started only after start-up, and only when the front asks for it.
    QObject::connect(&terminalTimer, &QTimer::timeout, [&] { service.refreshTerminals(); });

    app::SignalNotifier signalNotifier;
    QObject::connect(&signalNotifier, &app::SignalNotifier::reloadRequested,
                     [&] { service.requestReload(terminal::LoadTrigger::Signal); });
    // systemd is told of the stop before the loop is asked to quit; exec then returns and the
    // teardown below runs.
    QObject::connect(&signalNotifier, &app::SignalNotifier::stopRequested, [&] {
        systemd.stopping();
        QCoreApplication::quit();
    });

    // Start-up runs before the event loop; a quit the front asks for during it ends the program
    // with status 1 without entering the loop.
    service.startUp();
    if (front.quitWanted()) return 1;
    // Without an operator to press "Inicio" again, a service whose terminal server is not up (start-up
    // stopped early, or the port could not be had) would wait for nothing: end it so a supervisor sees.
    if (service.startEnabled()) {
        std::fputs("pelnor-serverd: the terminal server is not running; ending\n", stderr);
        return 1;
    }
    if (front.terminalRefreshWanted()) terminalTimer.start();
    queryWakeup.follow();
    statusConsole.start(service);

    // The problems of reading pelnor.ini itself are put before the [RELOAD] ones, so they are
    // reported first.
    auto reloadSettings = app::ParseReloadSettings(pelnorIni.ini);
    reloadSettings.problems.insert(reloadSettings.problems.begin(), pelnorIni.problems.begin(),
                                   pelnorIni.problems.end());
    // Reload triggers are passed to the service's requestReload and every line goes to the
    // service's log with its priority.
    app::AutoReload autoReload(
        reloadSettings.settings, [&](terminal::LoadTrigger trigger) { service.requestReload(trigger); },
        [&](const std::string& line, terminal::LogPriority priority) { service.appendLog(line, priority); });
    autoReload.reportProblems(reloadSettings.problems);
    // Before patching the table, the reload asks the service through this callback whether that
    // can be done.
    autoReload.setPatchable([&] { return service.tablePatchable(); });
    // The database gets the change-log retention before autoReload.start takes its loading
    // connection.
    database.keepChangesFor(reloadSettings.settings.keepChanges);
    autoReload.start(database.loadingConnection());
    service.reloadAtNewDay(reloadSettings.settings.newDay);
    // Returns once the stop signal has quit the loop.
    const int status = application.exec();
    // Armed only after the loop has ended: from here, statusConsole.stop and every destructor run
    // in reverse order of declaration, and the callback calls EndNowAfterStopDeadline once
    // kStopGrace has passed.
    stopDeadline.arm(app::kStopGrace, [] { app::EndNowAfterStopDeadline("pelnor-serverd", app::kStopGrace, 0); });
    // The console holds a reference to the service, which is declared after it and so destroyed
    // first; stopping the console here ends that use before the service goes.
    statusConsole.stop();
    return status;  // the load is cancelled and the database let go as the core goes
}
