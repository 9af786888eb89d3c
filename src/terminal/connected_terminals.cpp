/*
 * Keeps a copy of the library's connected-terminals table from the last refresh and derives the
 * list's rows and terminal ids from it. refresh reads a fresh table, walks the slots that
 * ListingScan yields, builds each row's text with RowText, and then places the selection again
 * through SelectionAfterRefresh. idAt runs the scan again over the stored table, so its row
 * numbers match the rows of the last refresh. select and clearSelection change only the selection,
 * and ConnectedRows reads a table of its own without touching the stored state.
 */
#include "terminal/connected_terminals.h"

#include <array>
#include <cstring>

#include "terminal/library.h"

namespace terminal {
namespace {

// A row of the list: the terminal's address as the library reads it, and its id.
std::string RowText(Library& library, const TabConectados& table, int slot) {
    // The buffer is zero-filled and one byte longer than the size given to the library, and
    // strnlen stops at 20, so the text never runs past the buffer.
    std::array<char, 21> buffer{};
    library.TCinet_ntoa(table.addrs[slot], buffer.data(), 20);
    // A row reads as the address text, a colon and the decimal id, for example "<address>:7" for
    // id 7.
    return std::string(buffer.data(), strnlen(buffer.data(), 20)) + ":" + std::to_string(table.ids[slot]);
}

}  // namespace

// The value-initialised table makes the scan end after slot 0 with no slots, so idAt gives kNone
// before the first refresh.
ConnectedTerminals::ConnectedTerminals() : m_table(std::make_unique<TabConectados>()) {}

std::vector<int> ConnectedTerminals::ListingScan(const TabConectados& table) {
    std::vector<int> slots;
    // Slots 1022 and 1023 are never visited: the scan stops after slot 1021.
    for (int slot = 0;; ++slot) {
        if (table.ids[slot] != 0) slots.push_back(slot);
        // The scan stops once it has found table.count non-zero ids. With ids at slots 0 and 5 and
        // a count of 2, it stops at slot 5 and yields {0, 5}. A count of zero or less ends the
        // scan after slot 0.
        if (int64_t(slots.size()) >= int64_t(table.count) || slot == kLastScannedSlot) break;
    }
    return slots;
}

void ConnectedTerminals::refresh(Library& library) {
    // The table is read into a new object before it replaces m_table, so the rows and idAt always
    // come from the same table.
    auto table = std::make_unique<TabConectados>();
    library.GetTabConectados(1, table.get());
    m_table = std::move(table);
    m_rows.clear();
    m_ids.clear();

    for (const int slot : ListingScan(*m_table)) {
        m_ids.push_back(m_table->ids[slot]);
        m_rows.push_back(RowText(library, *m_table, slot));
    }
    // With ids {4, 9}, a selection of 9 stays on row 1. A selection of 3 moves to row 0 and id 4,
    // and m_chosen is cleared. An empty list gives row -1 and kNone.
    const Selection selection = SelectionAfterRefresh(m_ids, m_selected);
    m_selectedRow = selection.row;
    m_selected = selection.id;
    if (!selection.kept) m_chosen = false;
}

std::string ConnectedTerminals::SelectionLeftLine(int32_t before, const std::string& beforeRow,
                                                  const std::string& nowRow) {
    // With id 7, an empty beforeRow and an empty nowRow, the line reads "Terminal 7 left; no
    // terminal is selected".
    return "Terminal " + (beforeRow.empty() ? std::to_string(before) : beforeRow) + " left; " +
           (nowRow.empty() ? std::string("no terminal is selected") : "the list selects " + nowRow + " now");
}

ConnectedTerminals::Selection ConnectedTerminals::SelectionAfterRefresh(const std::vector<int32_t>& ids,
                                                                        int32_t selected) {
    for (size_t row = 0; row < ids.size(); ++row)
        if (ids[row] == selected) return {int(row), selected, true};
    if (!ids.empty()) return {0, ids.front(), false};
    return {};
}

void ConnectedTerminals::select(int row) {
    const int32_t id = idAt(row);
    if (id == kNone) return;
    m_selectedRow = row;
    m_selected = id;
    m_chosen = true;
}

int32_t ConnectedTerminals::idAt(int row) const {
    if (row < 0) return kNone;
    // The scan repeats the one refresh ran over the same m_table, so row r here is the row r of
    // m_rows.
    const auto slots = ListingScan(*m_table);
    if (size_t(row) >= slots.size()) return kNone;
    return m_table->ids[slots[size_t(row)]];
}

std::map<int32_t, std::string> ConnectedTerminals::ConnectedRows(Library& library) {
    const auto table = std::make_unique<TabConectados>();
    library.GetTabConectados(1, table.get());
    std::map<int32_t, std::string> rows;
    // If two slots carry the same id, emplace keeps the row of the first one.
    for (const int slot : ListingScan(*table)) rows.emplace(table->ids[slot], RowText(library, *table, slot));
    return rows;
}

void ConnectedTerminals::clearSelection() {
    m_selected = kNone;
    m_chosen = false;
}

}  // namespace terminal
