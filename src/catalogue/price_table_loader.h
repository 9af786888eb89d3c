#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "catalogue/progress_reporter.h"

namespace database {
class SqlConnection;
}

namespace catalogue {

class PriceTable;

// The load query, exactly as the shop's database expects it (dialect 1).
extern const std::string_view kPriceQuery;

// A price as the table shows it: "###,###,##0.00" with the program's separators.
[[nodiscard]] std::string FormatPriceCell(double value);

// Reads every record of the load query on the open connection into a new set of rows and puts it into
// service only when the load completed. On a database error the table in service stays as it was, the
// progress is hidden and the DbError (with the engine's message) goes to the caller.
// Rows of equal description, which the query leaves in no particular order, are put in the order of
// row_order.h. Where the database keeps the change log, the table also learns its place in it, and so can
// be patched later, unless the database orders descriptions otherwise than this side can reproduce.
// expectedRows is the progress bar's end (the previous load's rows, say); 0 counts the tables first.
void LoadPriceTable(PriceTable& table, database::SqlConnection& connection, ProgressReporter& progress,
                    int64_t expectedRows = 0);

// How many rows the load query gives now, counted by the engine (nothing is fetched); throws DbError.
[[nodiscard]] int64_t CountPriceRows(database::SqlConnection& connection);

}  // namespace catalogue
