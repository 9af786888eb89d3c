// What the operator window costs attached to a running service against the same window with the core in
// its own process: start-up until the first page of the grid shows with the table's rows, the process's
// memory then, and the time from a scroll to a new place in the grid until its rows show (a page).
//
//   pelnor-attach-bench in-process [PAGES]   the window runs the service (PELNOR_HOME's settings)
//   pelnor-attach-bench attached URL [PAGES] the window attaches to the service whose console is at URL
//
// Prints one line: mode, start-up ms, rows, VmRSS and VmHWM in MiB, and page p50/p99/mean in ms over
// PAGES (200) scrolls to random places. Offscreen: no display needed.
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QTableView>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "app/firebird_shop_database.h"
#include "base/program_directory.h"
#include "front/attached_service.h"
#include "front/local_service.h"
#include "terminal/qx_library.h"
#include "window/main_window.h"
#include "window/qt_prompt.h"

namespace {

// kB of one line of /proc/self/status ("VmRSS:   123 kB").
double StatusMiB(const std::string& key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key + ":", 0) == 0) return std::stod(line.substr(key.size() + 1)) / 1024.0;
    return 0;
}

bool WaitFor(const std::function<bool()>& condition, int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > milliseconds) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

double Percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size())))];
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QElapsedTimer sinceStart;
    sinceStart.start();
    const std::string mode = argc > 1 ? argv[1] : "";
    const bool attached = mode == "attached";
    if ((mode != "in-process" && !attached) || (attached && argc < 3)) {
        std::fputs("usage: pelnor-attach-bench in-process [PAGES] | attached URL [PAGES]\n", stderr);
        return 2;
    }
    const int pages = std::stoi(argc > (attached ? 3 : 2) ? argv[attached ? 3 : 2] : "200");
    int qtArgc = 1;
    QApplication application(qtArgc, argv);
    const auto programDirectory = base::ProgramDirectory();
    window::QtPrompt prompt;
    terminal::QxLibrary library;
    app::FirebirdShopDatabase database(programDirectory, std::filesystem::current_path());
    const window::TFLumevar::FrontMaker makeFront =
        [&](terminal::ServiceView& view,
            catalogue::ProgressReporter& progress) -> std::unique_ptr<front::ServiceFront> {
        if (attached)
            return std::make_unique<front::AttachedService>(front::ServiceAddress{QUrl(QString::fromUtf8(argv[2])), ""},
                                                            view, progress, prompt, programDirectory);
        return std::make_unique<front::LocalService>(library, database, prompt,
                                                     std::vector<terminal::ServiceView*>{&view}, progress,
                                                     programDirectory, application);
    };
    window::TFLumevar window(prompt, makeFront);
    window.startUp();
    window.show();
    auto* grid = window.findChild<QTableView*>(QStringLiteral("StringGrid1"));
    const auto shows = [&](int row) {
        return !grid->model()->index(row, 0).data().toString().isEmpty() &&
               !grid->model()->index(row, 2).data().toString().isEmpty();
    };
    // Ready: the table's rows are in the grid and its first page shows.
    if (!WaitFor([&] { return grid->model()->rowCount() > 0 && !window.front().loadRunning() && shows(0); }, 600000)) {
        std::fputs("pelnor-attach-bench: the grid never showed a page\n", stderr);
        return 1;
    }
    const qint64 startUpMs = sinceStart.elapsed();
    const int rows = grid->model()->rowCount();
    const double rss = StatusMiB("VmRSS");
    const double peak = StatusMiB("VmHWM");

    std::mt19937 random(7);
    std::uniform_int_distribution<int> place(0, std::max(0, rows - 30));
    std::vector<double> pageMs;
    for (int i = 0; i < pages; ++i) {
        const int row = place(random);
        QElapsedTimer timer;
        timer.start();
        grid->scrollTo(grid->model()->index(row, 0), QAbstractItemView::PositionAtTop);
        grid->viewport()->repaint();  // asks for the rows in view, as a paint does
        const int lastVisible = std::min(rows - 1, row + grid->viewport()->height() / grid->rowHeight(row) - 1);
        if (!WaitFor([&] { return shows(row) && shows(lastVisible); }, 10000)) {
            std::fprintf(stderr, "pelnor-attach-bench: row %d never showed\n", row);
            return 1;
        }
        grid->viewport()->repaint();
        pageMs.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    double sum = 0;
    for (const double ms : pageMs) sum += ms;
    std::printf(
        "%s: start-up %lld ms, %d rows, VmRSS %.1f MiB, VmHWM %.1f MiB; page p50 %.2f ms p99 %.2f ms mean %.2f ms over "
        "%d pages\n",
        mode.c_str(), static_cast<long long>(startUpMs), rows, rss, peak, Percentile(pageMs, 0.5),
        Percentile(pageMs, 0.99), sum / double(std::max<size_t>(1, pageMs.size())), pages);
    return 0;
}
