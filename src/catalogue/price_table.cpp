/*
 * Holds the grid the user sees: a fixed header row, then data rows packed in PriceRows, with a
 * CodeIndex over them for lookups by code. Loads hand rows in through replaceRows or
 * replaceRowsPatched. Each builds its new index in a local before moving rows and index into the
 * members, so the two change together. adopt swaps in a table built aside, and cell and rowCount
 * answer the grid.
 */
#include "catalogue/price_table.h"

#include <algorithm>
#include <utility>

namespace catalogue {

PriceTable::PriceTable() {
    m_index.rebuild(m_rows);
}

PriceTable::~PriceTable() = default;

int PriceTable::rowCount() const {
    // After a load, the data rows plus the header and the trailing empty row: 3 data rows give 5.
    return m_loaded ? static_cast<int>(m_rows.size()) + 2 : kDesignedRows;
}

std::string_view PriceTable::cell(int column, int row) const {
    if (column < 0 || column >= kColumns || row < 0) return {};
    if (row == 0) return m_header[static_cast<size_t>(column)];
    // Row 1 is the first data row, at index 0 of m_rows.
    const auto index = static_cast<size_t>(row) - 1;
    if (index >= m_rows.size()) return {};
    switch (column) {
        case 0:
            return m_rows.code(index);
        case 1:
            return m_rows.description(index);
        default:
            return m_rows.price(index);
    }
}

void PriceTable::setHeaderText(int column, std::string text) {
    if (column >= 0 && column < kColumns) m_header[static_cast<size_t>(column)] = std::move(text);
}

void PriceTable::replaceRows(std::vector<PriceRow> rows) {
    PriceRows packed;
    size_t bytes = 0;
    for (const PriceRow& row : rows)
        bytes += row.code.size() + std::min(row.description.size(), kDescriptionLength) + row.price.size();
    packed.reserve(rows.size(), bytes);
    for (const PriceRow& row : rows) packed.append(row.code, row.description, row.price);
    // Frees the unpacked strings before the index build allocates, so both copies are not held at
    // once.
    rows = {};
    replaceRows(std::move(packed));
}

void PriceTable::replaceRows(PriceRows rows) {
    rows.shrinkToFit();
    // Built aside first: a failed build leaves the previous table answering.
    CodeIndex index;
    index.rebuild(rows);
    m_rows = std::move(rows);
    m_index = std::move(index);
    m_loaded = true;
}

// m_header is left out of the swap, so each table keeps its own column titles.
void PriceTable::adopt(PriceTable& other) {
    std::swap(m_rows, other.m_rows);
    std::swap(m_index, other.m_index);
    std::swap(m_loaded, other.m_loaded);
    std::swap(m_dayEnds, other.m_dayEnds);
    std::swap(m_changes, other.m_changes);
}

void PriceTable::replaceRowsPatched(PriceRows rows, const PriceTable& from, const std::vector<uint32_t>& newIndexOf,
                                    const std::vector<std::string>& changedCodes) {
    rows.shrinkToFit();
    CodeIndex index;
    // The patch starts from from's index and takes newIndexOf and changedCodes to relate from's
    // rows to the new ones.
    index.patch(from.m_index, rows, newIndexOf, changedCodes);
    m_rows = std::move(rows);
    m_index = std::move(index);
    m_loaded = true;
}

bool PriceTable::hasCompletedLoad() const {
    return m_loaded;
}

std::optional<int> PriceTable::findRow(std::string_view code, int32_t n) const {
    return m_index.find(m_rows, code, n);
}

}  // namespace catalogue
