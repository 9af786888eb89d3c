// Loads the price table from demo databases on the embedded engine and times isql-fb running the same
// query with its output sent to /dev/null, in the same run.
#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "catalogue/price_table.h"
#include "catalogue/price_table_loader.h"
#include "database/sql_connection.h"
#include "tools/demodb/demo_database.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Discards every progress call, so the timed load does no reporting work.
class NoProgress final : public catalogue::ProgressReporter {
public:
    void setMaximum(int64_t) override {}
    void setPosition(int64_t) override {}
    void show() override {}
    void hide() override {}
};

// Reads /proc/self/status key by key, skipping the rest of each non-matching line; VmRSS is in kB,
// so 1000 kB gives 1024000 bytes. Returns 0 if the key is not found.
long residentBytes() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            long kb = 0;
            status >> kb;
            return kb * 1024;
        }
        std::getline(status, key);
    }
    return 0;
}

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Runs isql-fb found through PATH with stdout and stderr opened on /dev/null, so printing rows
// costs no terminal time; the clock runs from the spawn until waitpid returns. A failed spawn or a
// nonzero exit ends the whole program.
double runIsql(const fs::path& script) {
    const char* argv[] = {"isql-fb", "-q", "-i", script.c_str(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const auto start = Clock::now();
    if (posix_spawnp(&pid, "isql-fb", &actions, nullptr, const_cast<char**>(argv), environ) != 0) {
        std::perror("isql-fb");
        std::exit(1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    const double seconds = secondsSince(start);
    posix_spawn_file_actions_destroy(&actions);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "isql-fb failed\n");
        std::exit(1);
    }
    return seconds;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<long long> sizes;
    // Each argument is a product count; with none, 100000 and 1000000 are used.
    for (int i = 1; i < argc; ++i) sizes.push_back(std::atoll(argv[i]));
    if (sizes.empty()) sizes = {100000, 1000000};
    const int repeats = 3;

    char pattern[] = "/tmp/pelnor-loadbench-XXXXXX";
    // mkdtemp replaces the XXXXXX in place, hence the writable array.
    const fs::path dir = mkdtemp(pattern);
    std::vector<std::string> summary;
    for (const long long products : sizes) {
        const fs::path file = dir / ("demo-" + std::to_string(products) + ".fdb");
        {
            const auto start = Clock::now();
            // The attachment closes at the end of this block, before isql-fb and the loader open
            // the file.
            database::Attachment attachment = demodb::CreateDatabase(file.string());
            demodb::CreateSchema(attachment);
            demodb::FillDemoData(attachment, {products, 1});
            demodb::CreateKeys(attachment);
            std::printf("demo database of %lld products created in %.1f s\n", products, secondsSince(start));
        }
        const fs::path script = dir / ("query-" + std::to_string(products) + ".sql");
        // Dialect 1 and the same kPriceQuery the loader runs, so both read the same rows.
        std::ofstream(script) << "SET SQL DIALECT 1;\nCONNECT '" << file.string() << "' USER 'SYSDBA';\n"
                              << catalogue::kPriceQuery << ";\n";

        // The first load counts the tables for its progress estimate; a reload takes the previous rows.
        double isql = 1e9;
        // Starts far above any run so the first std::min takes the measured value.
        double load = 1e9;
        double firstLoad = 0;
        long rssPerRow = 0;
        int rows = 0;
        for (int r = 0; r < repeats; ++r) {
            isql = std::min(isql, runIsql(script));
            // Returns freed heap to the system so the baseline is not inflated by memory the
            // previous run released.
            malloc_trim(0);
            const long before = residentBytes();
            // A fresh table each run, so every load starts from an empty table.
            catalogue::PriceTable table;
            {
                common::ParamList params = database::SqlConnection::designTimeParams();
                params.setValue("Database", file.string());
                params.setValue("User_Name", "SYSDBA");
                database::SqlConnection connection(std::move(params));
                NoProgress progress;
                const auto start = Clock::now();
                connection.open();
                catalogue::LoadPriceTable(table, connection, progress, r == 0 ? 0 : rows);
                const double seconds = secondsSince(start);
                if (r == 0)
                    firstLoad = seconds;
                else
                    load = std::min(load, seconds);
            }
            malloc_trim(0);
            // The count reported, and passed as the next run's hint, leaves out two of the table's
            // rows; std::max below avoids dividing by zero on an empty result.
            rows = table.rowCount() - 2;
            // Measured after the connection's scope closed and another trim, so the growth is
            // mostly what the table keeps.
            rssPerRow = (residentBytes() - before) / std::max(rows, 1);
            std::printf("  run %d: isql-fb %.2f s, %s %.2f s, %d rows\n", r + 1, isql, r == 0 ? "first load" : "reload",
                        r == 0 ? firstLoad : load, rows);
        }
        char line[200];
        // Ratios use the best reload and the best isql time, e.g. a reload of 2.40 s over isql's
        // 1.20 s prints 2.00; the lines are collected and printed after every size so they appear
        // together at the end.
        std::snprintf(line, sizeof line,
                      "load ratio at %lld rows: reload/isql = %.2f, first load/isql = %.2f, rss bytes/row = %ld",
                      products, load / isql, firstLoad / isql, rssPerRow);
        summary.emplace_back(line);
        std::printf("%d rows loaded from %lld demo products: load %.2f s, isql-fb %.2f s\n", rows, products, load,
                    isql);
        // Each demo database is deleted once it has been measured.
        fs::remove(file);
    }
    fs::remove_all(dir);
    for (const std::string& line : summary) std::printf("%s\n", line.c_str());
    return 0;
}
