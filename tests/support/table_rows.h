#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "catalogue/price_table.h"

namespace testsupport {

// A data row of the price table as the tests compare it.
struct TableRow {
    std::string code;
    std::string description;
    std::string price;
    bool operator==(const TableRow&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const TableRow& row) {
    return out << "[" << row.code << "|" << row.description << "|" << row.price << "]";
}

// The data rows, without the header and the trailing empty row.
inline std::vector<TableRow> TableRows(const catalogue::PriceTable& table) {
    std::vector<TableRow> rows;
    for (int r = 1; r < table.rowCount() - 1; ++r)
        rows.push_back({std::string(table.cell(0, r)), std::string(table.cell(1, r)), std::string(table.cell(2, r))});
    return rows;
}

}  // namespace testsupport
