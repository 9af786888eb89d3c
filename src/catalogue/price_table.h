#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/change_position.h"
#include "catalogue/code_index.h"
#include "catalogue/price_rows.h"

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
    static constexpr int kDesignedRows = 5;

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
    // The same without a copy of each row's texts: the loader fills PriceRows directly.
    void replaceRows(PriceRows rows);
    // Rows made from those of from with some rows removed and others inserted: its index is patched rather
    // than built anew (see CodeIndex::patch).
    void replaceRowsPatched(PriceRows rows, const PriceTable& from, const std::vector<uint32_t>& newIndexOf,
                            const std::vector<std::string>& changedCodes);
    bool hasCompletedLoad() const;
    // Puts the rows and the index of a table built aside into service in one step; the header texts
    // stay. What this table held goes to other, so its memory can be freed elsewhere.
    void adopt(PriceTable& other);

    [[nodiscard]] const PriceRows& dataRows() const { return m_rows; }
    // The first row after the data rows: the trailing row, or row 1 before the first load.
    [[nodiscard]] int firstEmptyRow() const { return static_cast<int>(m_rows.size()) + 1; }

    // The first row, in table order, that answers the code with length n (see AnswerPriceQuery),
    // found through the index in time independent of the row count.
    [[nodiscard]] std::optional<int> findRow(std::string_view code, int32_t n) const;

    // When the database's day that the rows were read for ends, on this machine's steady clock: the load
    // query's promotions hold for "today" as the database server counts it. Unknown: none.
    void setDayEnds(std::chrono::steady_clock::time_point end) { m_dayEnds = end; }
    [[nodiscard]] std::optional<std::chrono::steady_clock::time_point> dayEnds() const { return m_dayEnds; }

    // Where the rows stand in the shop's change log; none when the database keeps no change log or orders
    // descriptions otherwise than this side can reproduce: such a table is only ever loaded whole.
    void setChangePosition(std::optional<ChangePosition> position) { m_changes = std::move(position); }
    [[nodiscard]] const std::optional<ChangePosition>& changePosition() const { return m_changes; }

    [[nodiscard]] size_t rowsMemoryBytes() const { return m_rows.memoryBytes(); }
    [[nodiscard]] size_t indexMemoryBytes() const { return m_index.memoryBytes(); }

private:
    std::array<std::string, kColumns> m_header{"BarCode", "Product", "Price"};
    PriceRows m_rows;
    CodeIndex m_index;
    bool m_loaded = false;
    std::optional<std::chrono::steady_clock::time_point> m_dayEnds;
    std::optional<ChangePosition> m_changes;
};

}  // namespace catalogue
