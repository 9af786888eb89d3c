/*
 * Runs one read-only catalogue query and returns the names of the tables in kTablesWithoutEvent's
 * list that have no active trigger naming the given event in quotes. A transaction is started, the
 * query runs and is fetched to the end, and the connection's finish() ends the transaction.
 */
#include "database/event_triggers.h"

#include "database/sql_connection.h"
#include "database/statement.h"
#include "database/transaction.h"

namespace database {
namespace {

// The inner union removes duplicate names, and trim lets padded system-table names compare. Views
// are left out because rdb$view_blr must be null. A trigger whose inactive flag is null counts as
// active. CONTAINING ignores letter case, so 'PRICE' and 'price' in a trigger's source both match.
constexpr std::string_view kTablesWithoutEvent =
    "select trim(read_from.name) from (\n"
    "  select cast('PRODUTO' as varchar(63)) as name from rdb$database\n"
    "  union select cast('PRODGRADE' as varchar(63)) from rdb$database\n"
    "  union select cast(trim(d.rdb$depended_on_name) as varchar(63)) from rdb$dependencies d\n"
    "    join rdb$relations r on r.rdb$relation_name = d.rdb$depended_on_name\n"
    "    where d.rdb$dependent_name = 'PDESCRICAOGRADE' and d.rdb$depended_on_type = 0\n"
    "      and r.rdb$view_blr is null\n"
    ") read_from\n"
    "where not exists (select 1 from rdb$triggers t\n"
    "  where t.rdb$relation_name = read_from.name and coalesce(t.rdb$trigger_inactive, 0) = 0\n"
    "    and t.rdb$trigger_source containing 'post_event' and t.rdb$trigger_source containing ?)\n"
    "order by 1";

}  // namespace

std::vector<std::string> TablesWithoutEvent(SqlConnection& connection, std::string_view event) {
    Transaction transaction = connection.startTransaction();
    // Declared after the transaction, so on an exception the statement is destroyed first and
    // freed before the transaction's destructor rolls back.
    Statement query(connection.attachment(), transaction, kTablesWithoutEvent, connection.options().dialect);
    // By name in quotes, as a trigger posts it: another event whose name holds this one does not count.
    query.setText(0, "'" + std::string(event) + "'");
    query.execute();
    std::vector<std::string> tables;
    while (query.fetch()) tables.emplace_back(query.text(0));
    query.closeCursor();
    connection.finish(transaction);
    return tables;
}

}  // namespace database
