/*
 * Checks ConnectedTerminals against FakeLibrary. ListingScan turns a raw table of slot ids and a
 * count into the slots to list. refresh builds rows of "address:id" from the library and keeps the
 * operator's choice on the same terminal while that terminal stays connected. Rows, the selection
 * and idAt all read what the last refresh left, so each test refreshes before reading them.
 */
#include "terminal/connected_terminals.h"

#include <gtest/gtest.h>

#include <ostream>

#include "terminal/fake_library.h"

namespace {

using terminal::ConnectedTerminals;
using testsupport::FakeLibrary;

// Each case fills the named slots with ids, sets the table's count, and gives the slot indices
// ListingScan should return, in order.
struct ScanCase {
    const char* name;
    std::vector<std::pair<int, int32_t>> slots;  // slot, id
    int32_t count;
    std::vector<int> listed;
    // gtest prints a failing case by its name instead of dumping its bytes.
    friend void PrintTo(const ScanCase& c, std::ostream* os) { *os << c.name; }
};

class ListingScan : public ::testing::TestWithParam<ScanCase> {};

TEST_P(ListingScan, YieldsOccupiedSlotsUpToCountAndSlot1021) {
    TabConectados table{};
    // Slots no case names keep the zero id from value-initialization, which the scan treats as
    // empty: in GapBetween, slots 1 to 4 stay 0 and only 0 and 5 are listed.
    for (const auto& [slot, id] : GetParam().slots) table.ids[slot] = id;
    table.count = GetParam().count;
    EXPECT_EQ(ConnectedTerminals::ListingScan(table), GetParam().listed);
}

// Taken together, the cases fix the scan. Slot 0 is looked at before the count is checked. Any
// nonzero id is listed, negative ones included. The scan stops once count ids are listed, or after
// slot 1021. For example, ids at 0, 3 and 4 with count 2 give {0, 3}.
const ScanCase kScanCases[] = {
    {"Empty", {}, 0, {}},
    {"TwoInFirstSlots", {{0, 5}, {1, 9}}, 2, {0, 1}},
    {"GapBetween", {{0, 5}, {5, 7}}, 2, {0, 5}},
    {"CountSmallerThanPresent", {{0, 1}, {3, 2}, {4, 3}}, 2, {0, 3}},
    {"CountLargerThanPresent", {{2, 1}}, 5, {2}},
    {"Slot1021IsTheLastVisited", {{1021, 8}, {1022, 9}, {1023, 10}}, 3, {1021}},
    {"NegativeCountVisitsSlot0Only", {{0, 4}, {1, 5}}, -1, {0}},
    {"ZeroCountStillVisitsSlot0", {{0, 4}}, 0, {0}},
    {"NegativeIdIsListed", {{3, -2}}, 1, {3}},
};
// The case names become test names, so each must be unique and a valid identifier.
INSTANTIATE_TEST_SUITE_P(Tables, ListingScan, ::testing::ValuesIn(kScanCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ConnectedTerminals, FirstRefreshSelectsRowZero) {
    FakeLibrary library;
    library.connect(0, 5, {192, 168, 0, 20});
    library.connect(1, 9, {10, 0, 0, 1});
    ConnectedTerminals terminals;
    terminals.refresh(library);
    EXPECT_EQ(terminals.rows(), (std::vector<std::string>{"192.168.0.20:5", "10.0.0.1:9"}));
    EXPECT_EQ(terminals.selectedRow(), 0);
    EXPECT_EQ(terminals.selected(), 5);
}

TEST(ConnectedTerminals, SelectionFollowsItsTerminalUntilItLeaves) {
    FakeLibrary library;
    library.connect(0, 5, {1, 1, 1, 1});
    library.connect(1, 9, {2, 2, 2, 2});
    ConnectedTerminals terminals;
    terminals.refresh(library);
    terminals.select(1);
    EXPECT_EQ(terminals.selected(), 9);

    // connect with id 0 empties the slot.
    library.connect(0, 0, {0, 0, 0, 0});  // 5 leaves: 9 moves to row 0
    library.connect(2, 12, {3, 3, 3, 3});
    terminals.refresh(library);
    EXPECT_EQ(terminals.selectedRow(), 0);
    EXPECT_EQ(terminals.selected(), 9);

    library.connect(1, 0, {0, 0, 0, 0});  // 9 leaves
    terminals.refresh(library);
    // With 9 gone, the only row left is 12's, and the selection moves to it.
    EXPECT_EQ(terminals.selected(), 12);

    library.connect(2, 0, {0, 0, 0, 0});
    terminals.refresh(library);
    EXPECT_TRUE(terminals.rows().empty());
    EXPECT_EQ(terminals.selectedRow(), -1);
    EXPECT_EQ(terminals.selected(), -1);
}

TEST(ConnectedTerminals, SelectTakesTheIdShownInThatRow) {
    FakeLibrary library;
    library.connect(0, 3, {1, 1, 1, 1});
    // Row indices count listed rows, not slots: slot 5 is row 1 here.
    library.connect(5, 44, {1, 1, 1, 2});
    ConnectedTerminals terminals;
    terminals.refresh(library);
    terminals.select(1);
    EXPECT_EQ(terminals.selected(), 44);
    terminals.select(7);  // no such row
    EXPECT_EQ(terminals.selected(), 44);
    terminals.select(-1);
    EXPECT_EQ(terminals.selected(), 44);
}

TEST(ConnectedTerminals, IdAtNamesTheTerminalOfEachListedRow) {
    FakeLibrary library;
    library.connect(2, 3, {1, 1, 1, 1});
    library.connect(5, 44, {1, 1, 1, 2});
    ConnectedTerminals terminals;
    terminals.refresh(library);
    EXPECT_EQ(terminals.idAt(0), 3);
    EXPECT_EQ(terminals.idAt(1), 44);
    EXPECT_EQ(terminals.idAt(2), ConnectedTerminals::kNone);
    EXPECT_EQ(terminals.idAt(-1), ConnectedTerminals::kNone);
}

TEST(ConnectedTerminals, AddressTextEndsAtTheFirstNul) {
    FakeLibrary library;
    library.connect(0, 1, {127, 0, 0, 1});
    library.ntoaBytes = std::string("10.0.0.7\0garbage.....", 20);
    ConnectedTerminals terminals;
    terminals.refresh(library);
    EXPECT_EQ(terminals.rows().at(0), "10.0.0.7:1");
}

}  // namespace
