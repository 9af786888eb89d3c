#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "catalogue/change_position.h"
#include "catalogue/progress_reporter.h"

namespace database {
class SqlConnection;
class Transaction;
}  // namespace database

namespace catalogue {

class PriceTable;

// Whether the shop's database keeps the change log that docs/price-events.sql installs. Throws DbError.
[[nodiscard]] bool ChangeLogInstalled(database::SqlConnection& connection, database::Transaction& transaction);

// Where a table read in transaction stands in the change log; oldestActive was asked before the
// transaction began. Throws DbError.
[[nodiscard]] ChangePosition ReadChangePosition(database::SqlConnection& connection, database::Transaction& transaction,
                                                int64_t oldestActive);

struct PatchOutcome {
    bool patched = false;
    // Why the changes could not be applied and the table must be loaded whole; empty when patched.
    std::string wholeLoadReason;
    size_t changedCodes = 0;  // codes named by the new lines of the log
    size_t rowsRead = 0;      // rows the restricted query gave, the codes of neighbours included
};

// Builds into table the table in service with the changes its position has not taken: the load query's
// rows of every code the new lines name, read now, in place of the rows of those codes; the rest as it
// was. The result is the table a full load would give now. Nothing is changed when the changes cannot be
// trusted (no position, a day that has ended, a log trimmed or made anew since, a line that names no code):
// the outcome then says why. Throws DbError; table is then left as it was.
[[nodiscard]] PatchOutcome PatchPriceTable(const PriceTable& current, PriceTable& table,
                                           database::SqlConnection& connection, ProgressReporter& progress);

// Deletes the lines older than keep, noting the highest number deleted for the price servers that had not
// read that far. Throws DbError (a login that may not delete, say).
void TrimChangeLog(database::SqlConnection& connection, std::chrono::hours keep);

}  // namespace catalogue
