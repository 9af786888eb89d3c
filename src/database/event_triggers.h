#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace database {

class SqlConnection;

// The tables a price change comes from that no active trigger of theirs announces with event: Produto,
// ProdGrade and the tables the procedure pdescricaograde reads directly (its dependency records). Empty
// when each has one. A trigger counts when its source posts the event by name. Throws DbError.
[[nodiscard]] std::vector<std::string> TablesWithoutEvent(SqlConnection& connection, std::string_view event);

}  // namespace database
