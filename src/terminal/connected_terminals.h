#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "qx730pel.h"

namespace terminal {

class Library;

// The connected-terminals table of the last refresh, the rows of the list and the selected terminal.
class ConnectedTerminals final {
public:
    static constexpr int kLastScannedSlot = 1021;
    static constexpr int32_t kNone = -1;

    ConnectedTerminals();

    // The slots that the listing scan yields, in row order.
    [[nodiscard]] static std::vector<int> ListingScan(const TabConectados& table);

    // The list's row of each terminal connected now, by its id, from the library's table read afresh (the
    // list of the last refresh may still show one that has left).
    [[nodiscard]] static std::map<int32_t, std::string> ConnectedRows(Library& library);

    // The selection after a refresh listed `ids`: the selected terminal where it is still listed, else the
    // first row's (no longer the operator's choice), else none. Row and id.
    struct Selection {
        int row = -1;
        int32_t id = kNone;
        bool kept = false;
    };
    [[nodiscard]] static Selection SelectionAfterRefresh(const std::vector<int32_t>& ids, int32_t selected);

    // The log line when the terminal the operator chose left the list: beforeRow its row then (empty: its id
    // alone), nowRow the row selected now (empty: none).
    [[nodiscard]] static std::string SelectionLeftLine(int32_t before, const std::string& beforeRow,
                                                       const std::string& nowRow);

    // Reads the table, rebuilds the rows and keeps or moves the selection.
    void refresh(Library& library);
    // Row r of the list becomes the selection; a row that is not listed changes nothing.
    void select(int row);
    void clearSelection();

    // The terminal id of a row of the list; kNone for a row that is not listed.
    [[nodiscard]] int32_t idAt(int row) const;
    [[nodiscard]] int32_t selected() const { return m_selected; }
    [[nodiscard]] int selectedRow() const { return m_selectedRow; }
    // The operator chose the selected terminal (rather than the refresh taking the first row).
    [[nodiscard]] bool chosenByOperator() const { return m_chosen; }
    [[nodiscard]] const std::vector<std::string>& rows() const { return m_rows; }
    // The terminal id of each row, in row order.
    [[nodiscard]] const std::vector<int32_t>& ids() const { return m_ids; }

private:
    std::unique_ptr<TabConectados> m_table;
    std::vector<std::string> m_rows;
    std::vector<int32_t> m_ids;
    int32_t m_selected = kNone;
    int m_selectedRow = -1;
    bool m_chosen = false;
};

}  // namespace terminal
