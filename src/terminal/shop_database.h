#pragma once

#include <cstddef>
#include <string>

namespace catalogue {
class PriceTable;
class ProgressReporter;
}  // namespace catalogue

namespace terminal {

// How an attempt to apply the database's logged changes ended.
struct PatchResult {
    bool patched = false;
    // Why the whole table is read instead; empty when patched, or when nothing is worth saying (a database
    // without the change log).
    std::string wholeLoadReason;
    size_t changedCodes = 0;
    std::string warning;  // something else the operator should know (old lines that could not be deleted)
};

// What start-up and reloads need of the shop's database. Every failure is an exception whose
// what() is the message for the operator (the engine's own text where there is one).
class ShopDatabase {
public:
    virtual ~ShopDatabase() = default;

    // Decodes the stored credentials; a credentials file that cannot be read is an error.
    virtual void readStoredCredentials() = 0;
    // The database phase: server path file, then the connection that every load uses. A failure's
    // what() is the reason alone; the core words the message around it.
    virtual void open() = 0;
    // Replaces the table only when the load completes; on failure the table in service stays.
    // Runs on the loading thread; nothing else is called meanwhile.
    virtual void loadPriceTable(catalogue::PriceTable& table, catalogue::ProgressReporter& progress) = 0;
    // Builds into table the table in service with the changes the database logged since it was read, when
    // it keeps a change log and the log can be trusted; else leaves table as it was and says why. Runs on
    // the loading thread, like loadPriceTable, while current goes on answering unchanged.
    virtual PatchResult patchPriceTable(const catalogue::PriceTable& current, catalogue::PriceTable& table,
                                        catalogue::ProgressReporter& progress) {
        (void)current, (void)table, (void)progress;
        return {};
    }
    // From the core's thread while a load runs: make it end soon with an error (the program is ending).
    virtual void cancelLoad() {}
};

}  // namespace terminal
