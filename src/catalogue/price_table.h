#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace catalogue {

// One data row as the load delivers it.
struct PriceRow {
    std::string code;
    std::string description;  // cut to 20 bytes by PriceTable
    std::string price;        // price text, FormatPadded with the mask "###,###,##0.00"
};

// The in-memory price table: header row 0, data rows 1..n, one empty trailing row.
// Before the first load it has its designed 5 rows (header and four empty rows).
class PriceTable final {
public:
    static constexpr int kColumns = 3;
    static constexpr size_t kDescriptionLength = 20;

    PriceTable();
    ~PriceTable();
    PriceTable(const PriceTable&) = delete;
    PriceTable& operator=(const PriceTable&) = delete;

    int rowCount() const;
    // Empty beyond the last row or column.
    std::string_view cell(int column, int row) const;
    void setHeaderText(int column, std::string text);

    // Replaces every data row at once and rebuilds the search index; marks a completed load.
    void replaceRows(std::vector<PriceRow> rows);
    bool hasCompletedLoad() const;
};

}  // namespace catalogue
