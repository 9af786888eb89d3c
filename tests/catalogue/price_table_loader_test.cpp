#include "catalogue/price_table_loader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "catalogue/price_table.h"
#include "common/text.h"
#include "database/db_error.h"
#include "database/sql_connection.h"
#include "database/statement.h"
#include "database/transaction.h"
#include "support/recording_progress.h"
#include "support/table_rows.h"
#include "support/temp_dir.h"
#include "support/test_database.h"
#include "tools/demodb/demo_database.h"

namespace {

using catalogue::PriceTable;

std::string priceText(double value) {
    return common::FormatPadded("###,###,##0.00", value);
}

using testsupport::RecordingProgress;

using Row = testsupport::TableRow;
constexpr auto rowsOf = testsupport::TableRows;

// A shop database of its own on the embedded engine, the loading connection on it, and a second
// attachment that changes the data between loads. The demo's shape, unless a test names another.
class LoaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_path = (m_dir / "shop.fdb").string();
        m_db = shape().create(m_path, {});
        for (const auto& [id, name] : {std::pair<int, std::string>{1, "P"}, {2, "CORA\xC7\xC3O"}, {3, "G"}})
            for (const std::string& statement : shape().nameVariant(id, name)) sql(statement);
    }

    [[nodiscard]] virtual const testsupport::ShopShape& shape() const { return testsupport::kDemoShop; }

    void sql(const std::string& text) { demodb::ExecuteSql(m_db, text); }

    void product(int id, const std::string& code, const std::string& description, double price,
                 std::optional<double> promoPrice = {}, std::optional<int> promoStart = {},
                 std::optional<int> promoEnd = {}, char active = 'S') {
        sql(testsupport::InsertProductSql({id, code, description, price, promoPrice, promoStart, promoEnd, active}));
    }

    void variant(int productId, int grade, const std::string& barcode, double price) {
        sql(testsupport::InsertVariantSql({productId, grade, barcode, price}));
    }

    void load(int64_t expectedRows = 0) {
        if (!m_connection.isOpen()) m_connection.open();
        catalogue::LoadPriceTable(m_table, m_connection, m_progress, expectedRows);
    }

    // A load that must fail with the engine's message: the table in service stays, the bar is hidden.
    void expectLoadFailsKeepingTheTable(const std::string& engineMessage) {
        const std::vector<Row> before = rowsOf(m_table);
        m_progress.events.clear();
        try {
            load();
            FAIL() << "the load did not fail";
        } catch (const database::DbError& error) {
            EXPECT_NE(error.engineMessage().find(engineMessage), std::string::npos) << error.what();
        }
        EXPECT_EQ(rowsOf(m_table), before);
        EXPECT_EQ(m_table.rowCount(), static_cast<int>(before.size()) + 2);
        ASSERT_FALSE(m_progress.events.empty());
        EXPECT_EQ(m_progress.events.back(), "hide");
    }

    testsupport::TempDir m_dir;
    std::string m_path;
    database::Attachment m_db;
    database::SqlConnection m_connection{testsupport::ConnectionParams((m_dir / "shop.fdb").string())};
    PriceTable m_table;
    RecordingProgress m_progress;
};

// The same rows in every shop's shape: the load query reads them alike.
class EveryShopLoaderTest : public LoaderTest, public ::testing::WithParamInterface<const testsupport::ShopShape*> {
protected:
    [[nodiscard]] const testsupport::ShopShape& shape() const override { return *GetParam(); }
};

TEST_P(EveryShopLoaderTest, LoadsEveryBranchInDescriptionOrder) {
    product(1, "B100", "BANANA", 3.5);
    product(2, "A200", "ABACAXI P\xC9ROLA GRANDE DE MAIS", 7.25);
    product(3, "Z300", "ZEBRA", 9, {}, {}, {}, 'N');
    variant(3, 2, "7000", 2);  // variant of an inactive product: loaded
    variant(3, 1, "7001", 0);  // no price: left out
    variant(3, 3, "", 4);      // no barcode: left out
    product(4, "T1", "TWIN", 1);
    product(5, "T1", "TWIN", 1);  // identical row: the union keeps one
    product(6, "D1", "DUP B", 2);
    product(7, "D1", "DUP A", 1);  // same code, own description: both kept
    product(8, "C6  ", "CODE BLANKS", 1);
    product(9, "P0", "PRICE ZERO", 0);
    product(10, "", "NO CODE", 5);
    product(11, "R1", "ROM\xC3", 10, 8.5, -1, 1);  // the promotional price of the day
    variant(99, 1, "8000", 6);                     // its product is gone: empty description

    load();

    const auto code = [&](std::string_view text) { return shape().storedCode(text); };
    const std::vector<Row> expected{
        {code("8000"), "", priceText(6)},
        {code("A200"), "ABACAXI P\xC9ROLA GRAND", priceText(7.25)},
        {code("B100"), "BANANA", priceText(3.5)},
        {code("C6  "), "CODE BLANKS", priceText(1)},
        {code("D1"), "DUP A", priceText(1)},
        {code("D1"), "DUP B", priceText(2)},
        {code("R1"), "ROM\xC3", priceText(8.5)},
        {code("T1"), "TWIN", priceText(1)},
        {code("7000"), "ZEBRA - CORA\xC7\xC3O", priceText(2)},
    };
    EXPECT_EQ(rowsOf(m_table), expected);
    EXPECT_EQ(m_table.rowCount(), static_cast<int>(expected.size()) + 2);
    EXPECT_TRUE(m_table.hasCompletedLoad());
}

INSTANTIATE_TEST_SUITE_P(Shops, EveryShopLoaderTest, ::testing::ValuesIn(testsupport::ShopShapes()),
                         [](const auto& info) { return std::string(info.param->name); });

TEST_F(LoaderTest, KnowsTheRecordCountBeforeTheFirstRecord) {
    product(1, "1", "ONE", 1);
    product(2, "2", "TWO", 2);
    product(3, "3", "THREE", 3);

    load();

    const std::vector<std::string> expected{"position 0", "maximum 3",  "show", "position 1",
                                            "position 2", "position 3", "hide"};
    EXPECT_EQ(m_progress.events, expected);
}

// A load knows when the database's day ends (here the engine runs on this machine: its midnight is ours),
// and a count of the rows that the load query gives.
TEST_F(LoaderTest, SaysWhenTheDatabasesDayEndsAndCountsTheQuerysRows) {
    product(1, "1", "ONE", 1);
    variant(1, 1, "11", 2);
    const auto before = std::chrono::steady_clock::now();
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    const long secondsLeft = 86400 - (local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec);

    load();

    ASSERT_TRUE(m_table.dayEnds().has_value());
    const auto left = std::chrono::duration_cast<std::chrono::seconds>(*m_table.dayEnds() - before).count();
    // Around midnight the two may count different days: a whole day apart is as good as equal.
    EXPECT_NEAR(std::remainder(static_cast<double>(left - secondsLeft), 86400.0), 0.0, 5.0) << left;
    EXPECT_EQ(catalogue::CountPriceRows(m_connection), 2);
}

TEST_F(LoaderTest, NoRecordsLeaveTheHeaderAndOneEmptyRow) {
    product(1, "1", "INACTIVE", 1, {}, {}, {}, 'N');

    load();

    EXPECT_EQ(m_table.rowCount(), 2);
    EXPECT_EQ(m_table.cell(0, 1), "");
    // The bar's end is counted from the tables, so the inactive product counts.
    const std::vector<std::string> expected{"position 0", "maximum 1", "show", "maximum 0", "position 0", "hide"};
    EXPECT_EQ(m_progress.events, expected);
}

TEST_F(LoaderTest, AGivenEstimateIsTheBarsEndAndTheBarStopsThereWhenItWasShort) {
    for (int i = 1; i <= 4; ++i) product(i, "C" + std::to_string(i), "ITEM", i);

    load(2);

    EXPECT_EQ(m_table.rowCount(), 6);  // every row, whatever the estimate said
    // Full from the second row on, then at the end the true count.
    const std::vector<std::string> expected{"position 0", "maximum 2",  "show",      "position 1", "position 2",
                                            "position 2", "position 2", "maximum 4", "position 4", "hide"};
    EXPECT_EQ(m_progress.events, expected);
}

TEST_F(LoaderTest, AReloadWithFewerRecordsLeavesNoTrace) {
    for (int i = 1; i <= 5; ++i) product(i, "C" + std::to_string(i), "ITEM " + std::to_string(i), i);
    load();
    ASSERT_EQ(m_table.rowCount(), 7);

    sql("delete from Produto where Codprod > 2");
    load();

    const std::vector<Row> expected{{"C1", "ITEM 1", priceText(1)}, {"C2", "ITEM 2", priceText(2)}};
    EXPECT_EQ(rowsOf(m_table), expected);
    EXPECT_EQ(m_table.rowCount(), 4);
    for (int column = 0; column < PriceTable::kColumns; ++column) EXPECT_EQ(m_table.cell(column, 3), "") << column;
}

TEST_F(LoaderTest, AFailedReloadKeepsTheTableInService) {
    sql("create exception E_GRADE 'Grade com defeito'");
    sql("create or alter procedure pdescricaograde (Codprod integer, Codgrade integer)\n"
        "returns (DescricaoGrade varchar(30)) as\n"
        "begin\n"
        "  if (Codgrade = 99) then exception E_GRADE;\n"
        "  select g.DescricaoGrade from Grade g where g.Codgrade = :Codgrade into :DescricaoGrade;\n"
        "  suspend;\n"
        "end");
    product(1, "A", "APPLE", 1);
    product(2, "B", "BREAD", 2);
    load();
    ASSERT_EQ(rowsOf(m_table).size(), 2u);

    variant(2, 99, "9999", 3);
    expectLoadFailsKeepingTheTable("Grade com defeito");
}

// Every row read, then the commit fails (a commit trigger of the database refuses it for every
// attachment but the test's own): the new rows never go into service.
TEST_F(LoaderTest, ACommitThatFailsAfterTheRowsWereReadKeepsTheTableInService) {
    // An attachment reads the database's triggers when it opens: they exist before the first load.
    sql("create exception E_COMMIT 'Commit recusado'");
    sql("create table CommitKeeper (Attachment integer)");
    sql("create trigger RefuseCommits on transaction commit as\n"
        "begin\n"
        "  if (exists(select 1 from CommitKeeper where Attachment <> current_connection)) then exception E_COMMIT;\n"
        "end");
    product(1, "A", "APPLE", 1);
    product(2, "B", "BREAD", 2);
    load();
    ASSERT_EQ(rowsOf(m_table).size(), 2u);

    sql("insert into CommitKeeper values (current_connection)");
    product(3, "C", "CHEESE", 3);
    expectLoadFailsKeepingTheTable("Commit recusado");
    // Every row was read before the commit: the bar stood at the new count.
    EXPECT_NE(std::find(m_progress.events.begin(), m_progress.events.end(), "position 3"), m_progress.events.end())
        << ::testing::PrintToString(m_progress.events);
}

// The record count wraps the query; the rows must still come in the query's own order. Rows of equal
// description, which the query leaves in an order of the engine's, come by code, then price.
TEST_F(LoaderTest, KeepsTheOrderOfTheQueryItself) {
    sql("delete from Grade");
    demodb::FillDemoData(m_db, {3000, 7});
    load();

    std::vector<Row> direct;
    std::vector<std::string> wholeDescriptions;
    {
        database::Transaction transaction = m_connection.startTransaction();
        database::Statement query(m_connection.attachment(), transaction, catalogue::kPriceQuery, 1);
        query.execute();
        while (query.fetch()) {
            direct.push_back(
                {std::string(query.text(0)), std::string(query.text(1).substr(0, 20)), priceText(query.number(2))});
            wholeDescriptions.emplace_back(query.text(1));
        }
    }
    ASSERT_GT(direct.size(), 3000u);
    // The demo's descriptions have no trailing blanks: equal means byte for byte here.
    size_t tiedRuns = 0;
    for (size_t begin = 0; begin < direct.size();) {
        size_t end = begin + 1;
        while (end < direct.size() && wholeDescriptions[end] == wholeDescriptions[begin]) ++end;
        if (end - begin > 1) ++tiedRuns;
        std::sort(direct.begin() + static_cast<ptrdiff_t>(begin), direct.begin() + static_cast<ptrdiff_t>(end),
                  [](const Row& a, const Row& b) { return std::tie(a.code, a.price) < std::tie(b.code, b.price); });
        begin = end;
    }
    ASSERT_GT(tiedRuns, 10u) << "the fixture must have rows of equal description";
    EXPECT_EQ(rowsOf(m_table), direct);
}

struct PromotionCase {
    const char* name;
    std::optional<int> start;
    std::optional<int> end;
    std::optional<double> promoPrice;
    std::optional<double> loadedPrice;  // nullopt: the product is not loaded
};

void PrintTo(const PromotionCase& c, std::ostream* out) {
    *out << c.name;
}

class PromotionWindow : public LoaderTest, public ::testing::WithParamInterface<PromotionCase> {};

TEST_P(PromotionWindow, SelectsThePriceOfTheDay) {
    const PromotionCase& c = GetParam();
    product(1, "P1", "PRODUCT", 10, c.promoPrice, c.start, c.end);

    load();

    if (c.loadedPrice) {
        const std::vector<Row> expected{{"P1", "PRODUCT", priceText(*c.loadedPrice)}};
        EXPECT_EQ(rowsOf(m_table), expected);
    } else {
        EXPECT_EQ(m_table.rowCount(), 2);
    }
}

const PromotionCase kPromotionCases[] = {
    {"no_promotion", {}, {}, {}, 10},
    {"starts_today", 0, 5, 8, 8},
    {"ends_today", -5, 0, 8, 8},
    {"ended_yesterday", -5, -1, 8, 10},
    {"starts_tomorrow", 1, 5, 8, 10},
    {"started_without_end_date", -1, {}, 8, {}},
    {"starts_today_without_end_date", 0, {}, 8, {}},
    {"end_date_without_start_date", {}, 5, 8, 10},
    {"running_without_promotional_price", -1, 1, {}, 0},
};

INSTANTIATE_TEST_SUITE_P(Cases, PromotionWindow, ::testing::ValuesIn(kPromotionCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
