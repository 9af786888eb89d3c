#pragma once

#include <cstdint>
#include <string_view>

namespace database {
class SqlConnection;
}

namespace catalogue {

class PriceTable;

// What a load shows of its progress: the window draws it as a bar. Called on the loading thread; no
// event loop runs during a load.
class ProgressReporter {
public:
    virtual ~ProgressReporter() = default;
    virtual void setMaximum(int64_t maximum) = 0;
    virtual void setPosition(int64_t position) = 0;
    virtual void show() = 0;
    virtual void hide() = 0;
};

// The load query, exactly as the shop's database expects it (dialect 1).
extern const std::string_view kPriceQuery;

// Reads every record of the load query on the open connection into a new set of rows and puts it into
// service only when the load completed. On a database error the table in service stays as it was, the
// progress is hidden and the DbError (with the engine's message) goes to the caller.
void LoadPriceTable(PriceTable& table, database::SqlConnection& connection, ProgressReporter& progress);

}  // namespace catalogue
