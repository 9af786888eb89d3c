/*
 * Checks PriceTable as a grid whose row 0 holds the headers and whose loaded rows are always
 * followed by one empty row, so a table that holds n records has n + 2 rows. Rows come in through
 * replaceRows, either as a vector of PriceRow records or as a packed PriceRows store, and
 * cell(column, row) reads them back as text. A new table holds the headers and four empty rows
 * until its first load. The last test checks that PriceRows keeps equal price texts only once in
 * memory.
 */
#include "catalogue/price_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace catalogue {
namespace {

// Reads one column from the top down, header and trailing empty row included, so a test can
// compare the whole column at once.
std::vector<std::string> Column(const PriceTable& table, int column) {
    std::vector<std::string> texts;
    for (int row = 0; row < table.rowCount(); ++row) texts.emplace_back(table.cell(column, row));
    return texts;
}

TEST(PriceTableTest, BeforeTheFirstLoadHasHeaderAndFourEmptyRows) {
    PriceTable table;
    EXPECT_FALSE(table.hasCompletedLoad());
    EXPECT_EQ(Column(table, 0), (std::vector<std::string>{"BarCode", "", "", "", ""}));
    EXPECT_EQ(Column(table, 2), (std::vector<std::string>{"Price", "", "", "", ""}));
}

TEST(PriceTableTest, LoadOfNoRecordsLeavesHeaderAndTrailingRow) {
    PriceTable table;
    // An empty load still counts as completed: 0 records + header + trailing row = 2 rows.
    table.replaceRows(std::vector<PriceRow>{});
    EXPECT_TRUE(table.hasCompletedLoad());
    EXPECT_EQ(table.rowCount(), 2);
    EXPECT_EQ(table.cell(0, 1), "");
}

TEST(PriceTableTest, KeepsEveryRecordInLoadOrderWithCodesUntrimmed) {
    PriceTable table;
    table.setHeaderText(0, "Codigo");
    // Codes are kept with their trailing blanks and duplicates, in the order given and unsorted;
    // only column 0's header is renamed, so column 1 keeps its default.
    table.replaceRows(
        {{"789 ", "Cafe", "      3,99"}, {"12", "Leite", "      4,50"}, {"789 ", "Cafe 2", "      5,00"}});
    // 3 records + header + trailing row = 5.
    EXPECT_EQ(table.rowCount(), 5);
    EXPECT_EQ(Column(table, 0), (std::vector<std::string>{"Codigo", "789 ", "12", "789 ", ""}));
    EXPECT_EQ(Column(table, 1), (std::vector<std::string>{"Product", "Cafe", "Leite", "Cafe 2", ""}));
    EXPECT_EQ(table.cell(2, 2), "      4,50");
}

TEST(PriceTableTest, CutsDescriptionsTo20Bytes) {
    struct Case {
        std::string description;
        std::string stored;
    };
    // The cut counts bytes, not characters: in the accented case each single-byte letter counts as
    // one, so 16 bytes + "car " = 20.
    const Case cases[] = {
        {"Arroz Tipo 1 Premium 5 kg", "Arroz Tipo 1 Premium"},
        {"exactly twenty bytes", "exactly twenty bytes"},
        {"twenty one bytes long", "twenty one bytes lon"},
        {"curto", "curto"},
        {"\xC7\xE3o \xE9 p\xE3o de a\xE7\xFA"
         "car mascavo",
         "\xC7\xE3o \xE9 p\xE3o de a\xE7\xFA"
         "car "},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        PriceTable table;
        table.replaceRows({{"1", c.description, "1,00"}});
        EXPECT_EQ(table.cell(1, 1), c.stored);
    }
}

TEST(PriceTableTest, ReloadReplacesAllRowsAndKeepsHeader) {
    PriceTable table;
    table.setHeaderText(1, "Produto");
    table.replaceRows({{"1", "a", "1"}, {"2", "b", "2"}, {"3", "c", "3"}});
    // Going from 3 records to 1 shrinks the table to 3 rows; row 3, which held data before, now
    // reads empty.
    table.replaceRows({{"9", "z", "9"}});
    EXPECT_EQ(table.rowCount(), 3);
    EXPECT_EQ(Column(table, 1), (std::vector<std::string>{"Produto", "z", ""}));
    EXPECT_EQ(table.cell(0, 3), "");
}

TEST(PriceTableTest, CellsOutsideTheTableAreEmpty) {
    PriceTable table;
    table.replaceRows({{"1", "a", "1"}});
    // Negative indexes, column 3, the trailing row 2 and a row far past the end all read as empty,
    // never as an error.
    for (auto [column, row] : {std::pair{-1, 1}, {3, 1}, {0, -1}, {0, 2}, {0, 3}, {2, 1000000}})
        EXPECT_EQ(table.cell(column, row), "") << column << "," << row;
}

TEST(PriceTableTest, PackedRowsGiveTheSameCellsAsRecords) {
    PriceRows rows;
    rows.append("0001", "a description longer than twenty", " 1,00");
    rows.append("", "", "");
    // The code holds a NUL and a 0xFF byte and the price is 300 bytes: neither is cut, only the
    // description is.
    rows.append(std::string("\0\xFF", 2), "x", std::string(300, '9'));
    PriceTable table;
    table.replaceRows(std::move(rows));
    // All three appended rows count, the all-empty one too: 3 + 2 = 5.
    EXPECT_EQ(table.rowCount(), 5);
    EXPECT_EQ(table.cell(1, 1), "a description longer");
    EXPECT_EQ(table.cell(0, 3), std::string_view("\0\xFF", 2));
    EXPECT_EQ(table.cell(2, 3), std::string(300, '9'));
    EXPECT_EQ(table.cell(2, 2), "");
}

// Rows that share a price text share it in memory, each still giving its own; a row appended after the
// rows were trimmed to size gives its price too.
TEST(PriceTableTest, RowsSharingAPriceEachGiveItWhole) {
    PriceRows rows;
    const std::string prices[] = {"          3,20", "          9,90", "          3,20", "          3,2", "3,20"};
    for (size_t i = 0; i < std::size(prices); ++i) rows.append(std::to_string(i), "item", prices[i]);
    // Appending after shrinkToFit must still work, and the late row's price equals one that is
    // already stored.
    rows.shrinkToFit();
    rows.append("late", "item", "          9,90");
    // Indexes 0 and 2 share one text, while "3,2" and the unpadded "3,20" must still come back
    // whole and different, so sharing has to match the full text and not a prefix or suffix.
    for (size_t i = 0; i < std::size(prices); ++i) EXPECT_EQ(rows.price(i), prices[i]) << i;
    EXPECT_EQ(rows.price(5), "          9,90");
    EXPECT_EQ(rows.code(5), "late");

    // Five rows of one 14-byte price keep it once: four copies fewer than five different prices.
    PriceRows distinct;
    PriceRows shared;
    for (int i = 0; i < 5; ++i) {
        distinct.append(std::to_string(i), "item", "          3,2" + std::to_string(i));
        shared.append(std::to_string(i), "item", "          3,20");
    }
    distinct.shrinkToFit();
    shared.shrinkToFit();
    // The shared price is 10 blanks + "3,20" = 14 bytes; storing it once instead of five times
    // saves at least 4 * 14 = 56 bytes.
    EXPECT_LE(shared.memoryBytes() + 4 * 14, distinct.memoryBytes());
}

}  // namespace
}  // namespace catalogue
