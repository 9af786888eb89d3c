// Applying the change log's lines to the table in service must give the table a full load gives at that
// moment, row by row: checked as a property over random changes to every table the load query reads, on
// each shop's shape, with the change log that docs/price-events.sql installs.
#include "catalogue/price_changes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "catalogue/price_query.h"
#include "catalogue/price_table.h"
#include "catalogue/price_table_loader.h"
#include "database/connection_options.h"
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

using Row = testsupport::TableRow;

std::string WithoutTrailingBlanks(std::string_view text) {
    // Only spaces are cut; for an empty or all-blank text, find_last_not_of gives npos and the
    // result is empty.
    const size_t end = text.find_last_not_of(' ');
    return std::string(end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1));
}

// Two rows that differ only in trailing blanks are one to the union, which keeps either, as the engine
// happens to meet them; a full load may show one and the next the other. Compared without them.
std::vector<Row> RowsOf(const PriceTable& table) {
    // Codes and descriptions are cleaned, while the remaining fields are compared as they are.
    std::vector<Row> rows = testsupport::TableRows(table);
    for (Row& row : rows) {
        row.code = WithoutTrailingBlanks(row.code);
        row.description = WithoutTrailingBlanks(row.description);
    }
    return rows;
}

// The script's one statement, as isql-fb would run it.
std::string ScriptBlock(const std::string& file) {
    // Reads the whole script from the PELNOR_DOCS directory.
    std::ifstream in(std::string(PELNOR_DOCS) + "/" + file);
    std::stringstream text;
    text << in.rdbuf();
    const std::string script = text.str();
    const size_t begin = script.find("EXECUTE BLOCK");
    const size_t end = script.find("END^", begin);
    // The block runs from "EXECUTE BLOCK" through the three letters of "END", leaving out the '^'
    // terminator.
    return script.substr(begin, end + 3 - begin);
}

uint64_t Seed() {
    // Setting PELNOR_PROPERTY_SEED replays a run; otherwise the steady clock's tick count gives a
    // different seed each run.
    if (const char* given = std::getenv("PELNOR_PROPERTY_SEED")) return std::strtoull(given, nullptr, 10);
    return static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
}

int Steps() {
    // PELNOR_PROPERTY_STEPS shortens or lengthens a run; atoi gives 0 for text that is not a
    // number.
    if (const char* given = std::getenv("PELNOR_PROPERTY_STEPS")) return std::atoi(given);
    return 1500;
}

// Each test runs once per shop shape, each on its own database with its variants named, the change
// log installed and the connection opened.
class PriceChangesTest : public ::testing::TestWithParam<const testsupport::ShopShape*> {
public:
    const testsupport::ShopShape& shape() const { return *GetParam(); }

    void SetUp() override {
        // The database is created and the variants named before the change-log script runs, and
        // m_connection opens only after both.
        m_path = (m_dir / "shop.fdb").string();
        m_db = shape().create(m_path, {});
        // Variant ids 1 to kVariantNames get their version-0 names; nameVariant may return several
        // statements, which run in order.
        for (int id = 1; id <= kVariantNames; ++id)
            for (const std::string& statement : shape().nameVariant(id, variantName(id, 0))) sql(statement);
        sql(ScriptBlock("price-events.sql"));
        m_connection.open();
    }

    // Runs through m_db, the attachment returned by create, not through m_connection, which loads
    // and patches use.
    void sql(const std::string& text) { demodb::ExecuteSql(m_db, text); }

    // The load query's rows with their whole descriptions, for a failure's message.
    std::string queryRows() {
        // Runs kPriceQuery in its own transaction and prints each row's three columns, with a null
        // description shown as <null>. The transaction is finished after the cursor closes.
        database::Transaction transaction = m_connection.startTransaction();
        database::Statement query(m_connection.attachment(), transaction, catalogue::kPriceQuery,
                                  m_connection.options().dialect);
        query.execute();
        std::string rows;
        while (query.fetch())
            rows += "[" + std::string(query.text(0)) + "|" +
                    (query.isNull(1) ? std::string("<null>") : std::string(query.text(1))) + "|" +
                    std::to_string(query.number(2)) + "]\n";
        query.closeCursor();
        m_connection.finish(transaction);
        return rows;
    }

    // Full loads into a new table: what the patched table must equal.
    std::unique_ptr<PriceTable> fullLoad() {
        // A fresh table each time, so the reference never shares state with the table in service;
        // with the log installed, the load also records a change position.
        auto table = std::make_unique<PriceTable>();
        catalogue::LoadPriceTable(*table, m_connection, m_progress);
        return table;
    }

    static constexpr int kVariantNames = 4;

    // Names that share their first 20 bytes, differ after them, or differ only in trailing blanks.
    static std::string variantName(int id, int version) {
        static const char* const names[] = {"AZUL", "AZUL MARINHO ESCURO", "P", "AZUL ", "VERDE", ""};
        // Example: id 3 at version 0 takes names[3], "AZUL " with a trailing blank, while at
        // version 3 it takes names[0], "AZUL".
        return names[(id + version) % 6];
    }

    std::string randomCode() {
        // Few codes, so that codes repeat across products and variants; blanks and empty ones too.
        static const char* const codes[] = {"100", "101", "102", "103", "104", "105", "0104", "104 ", "", " 7"};
        // Draws from the fixture's generator, so the seed fixes every code chosen.
        return codes[m_random() % std::size(codes)];
    }

    std::string randomDescription() {
        // Two descriptions share their first 20 bytes with a third, one differs only by a trailing
        // blank, and others carry a control byte, a high byte or nothing at all.
        static const char* const descriptions[] = {"CAMISETA MALHA BASICA",
                                                   "CAMISETA MALHA BASICA LISA",
                                                   "CAMISETA MALHA BASIC",
                                                   "CAMISETA MALHA BASIC ",
                                                   "ARROZ",
                                                   "ARROZ ",
                                                   "ARROZ\x01",
                                                   "FEIJ\xC3O",
                                                   "A",
                                                   "CAMISETA MALHA BASICA - AZUL",
                                                   "",
                                                   "ZZ"};
        return descriptions[m_random() % std::size(descriptions)];
    }

    std::string randomPrice() {
        // "null" goes in as the SQL literal and leaves the price unset; zero and negative prices
        // are included as well.
        static const char* const prices[] = {"0", "-1", "0.01", "1", "2.5", "1000", "null"};
        return prices[m_random() % std::size(prices)];
    }

    std::string randomDays() {
        static const char* const days[] = {"null", "-1", "0", "1"};
        const std::string d = days[m_random() % std::size(days)];
        // Example: "1" gives "Cast('Today' As TimeStamp) + 1", one day after today, while "null"
        // leaves the date unset.
        return d == "null" ? d : "Cast('Today' As TimeStamp) + " + d;
    }

    // No escaping is done; none of the texts drawn here contains a single quote.
    static std::string quoted(const std::string& text) { return "'" + text + "'"; }

    // One random change to the shop's data, committed; tells what it did.
    std::string change() {
        // Only twelve products and four variants, so changes keep landing on the same rows.
        const int product = 1 + static_cast<int>(m_random() % 12);
        const int variant = 1 + static_cast<int>(m_random() % kVariantNames);
        const std::string id = std::to_string(product);
        std::string statement;
        // Eleven branches: a whole-product upsert takes two of them, so it is drawn twice as often
        // as each other change.
        switch (m_random() % 11) {
            case 0:
            case 1:
                statement =
                    "update or insert into Produto (Codprod, Referencia, Descricao, Preco, PrecoPromo, "
                    "DataIniPromo, DataFimPromo, Ativo) values (" +
                    id + ", " + quoted(randomCode()) + ", " + quoted(randomDescription()) + ", " + randomPrice() +
                    ", " + randomPrice() + ", " + randomDays() + ", " + randomDays() + ", " +
                    (m_random() % 4 ? "'S'" : "'N'") + ") matching (Codprod)";
                break;
            case 2:
                statement = "update Produto set Descricao = " + quoted(randomDescription()) + " where Codprod = " + id;
                break;
            case 3:
                statement = "update Produto set Preco = " + randomPrice() + ", PrecoPromo = " + randomPrice() +
                            " where Codprod = " + id;
                break;
            case 4:
                statement = "update Produto set DataIniPromo = " + randomDays() + ", DataFimPromo = " + randomDays() +
                            " where Codprod = " + id;
                break;
            case 5:
                statement = "update Produto set Referencia = " + quoted(randomCode()) + " where Codprod = " + id;
                break;
            case 6:
                statement = "delete from Produto where Codprod = " + id;
                break;
            case 7:
                statement = "update or insert into ProdGrade (Codprod, Codgrade, Codbarra, PrecoGrade) values (" + id +
                            ", " + std::to_string(variant) + ", " + quoted(randomCode()) + ", " + randomPrice() +
                            ") matching (Codprod, Codgrade)";
                break;
            case 8:
                // Sets the same code on every variant of the product.
                statement = "update ProdGrade set Codbarra = " + quoted(randomCode()) + " where Codprod = " + id;
                break;
            case 9:
                statement =
                    "delete from ProdGrade where Codprod = " + id + " and Codgrade = " + std::to_string(variant);
                break;
            default:
                // Rarely: a variant's name, behind pdescricaograde.
                if (m_random() % 4) return change();
                // The version is drawn from 0 to 5, so the new name may equal the current one.
                statement = shape().renameVariant(variant, variantName(variant, static_cast<int>(m_random() % 6)));
                break;
        }
        sql(statement);
        return statement;
    }

    testsupport::TempDir m_dir;
    std::string m_path;
    database::Attachment m_db;
    database::SqlConnection m_connection{testsupport::ConnectionParams((m_dir / "shop.fdb").string())};
    database::ConnectionOptions m_db_options = database::ConnectionOptions::fromSqlConnectionParams(
        testsupport::ConnectionParams((m_dir / "shop.fdb").string()));
    testsupport::RecordingProgress m_progress;
    std::mt19937_64 m_random;
};

TEST_P(PriceChangesTest, PatchedTableEqualsAFullLoadAfterEveryChange) {
    const uint64_t seed = Seed();
    m_random.seed(seed);
    // Every failure message carries the seed, so the run can be repeated through
    // PELNOR_PROPERTY_SEED.
    SCOPED_TRACE("PELNOR_PROPERTY_SEED=" + std::to_string(seed));
    // Forty changes before the first load, so the starting table is already varied.
    for (int i = 0; i < 40; ++i) change();
    std::unique_ptr<PriceTable> inService = fullLoad();
    ASSERT_TRUE(inService->changePosition()) << "a binary collation: the table must be patchable";

    int patched = 0, whole = 0;
    bool lastPatched = false;
    std::vector<std::string> history;
    const int steps = Steps();
    for (int step = 0; step < steps; ++step) {
        // Now and then several changes before one patch, as a settle gathers them.
        const int changes = m_random() % 5 == 0 ? 1 + static_cast<int>(m_random() % 4) : 1;
        for (int c = 0; c < changes; ++c) history.push_back(change());
        // Now and then the database's day ends while the table is in service: a patch must not serve it.
        const bool dayEnded = m_random() % 50 == 0;
        // A day end one second in the past makes the day already over for the table in service.
        if (dayEnded) inService->setDayEnds(std::chrono::steady_clock::now() - std::chrono::seconds(1));

        auto next = std::make_unique<PriceTable>();
        // PatchPriceTable builds next from inService and the changes since inService's position,
        // or declines and gives a reason. The reference load is taken right after, from the same
        // committed data.
        const catalogue::PatchOutcome outcome = catalogue::PatchPriceTable(*inService, *next, m_connection, m_progress);
        std::unique_ptr<PriceTable> reference = fullLoad();
        // PELNOR_PROPERTY_TRACE=k prints every step from k on: the outcome, the step's changes
        // newest first, and the query's rows.
        if (std::getenv("PELNOR_PROPERTY_TRACE") && step >= std::atoi(std::getenv("PELNOR_PROPERTY_TRACE"))) {
            std::cerr << "step " << step << " patched " << outcome.patched << " codes " << outcome.changedCodes
                      << " read " << outcome.rowsRead << " " << outcome.wholeLoadReason << "\n";
            for (int c = 0; c < changes; ++c) std::cerr << "  " << history[history.size() - 1 - c] << "\n";
            std::cerr << queryRows();
        }
        if (dayEnded) {
            ASSERT_FALSE(outcome.patched) << "a patch across the end of the day";
        }
        if (outcome.patched) {
            ++patched;
            // On failure, the message gives the last six changes, the outcome's counts, whether
            // the previous step patched, the table before, and the query's current rows.
            ASSERT_EQ(RowsOf(*next), RowsOf(*reference))
                << "step " << step << ", the last changes:\n"
                <<
                [&] {
                    std::string last;
                    // Starts six entries from the end, or at 0 when the history is shorter.
                    for (size_t h = history.size() > 6 ? history.size() - 6 : 0; h < history.size(); ++h)
                        last += history[h] + "\n";
                    return last;
                }()
                << "codes " << outcome.changedCodes << ", rows read " << outcome.rowsRead << ", previous step "
                << (lastPatched ? "patched" : "whole") << "\nthe table before:\n"
                << ::testing::PrintToString(RowsOf(*inService)) << "\nthe query now:\n"
                << queryRows();
            // The search index, patched rather than built anew, answers as the full load's and as a scan.
            for (const char* code : {"100", "101", "104", "0104", "104 ", "4", "00104", "7", " 7", "0x68", "$68", "",
                                     "0", "-1", "105", "1"})
                for (const int32_t n : {0, 1, 3, 4, 14}) {
                    const std::optional<int> found = next->findRow(code, n);
                    ASSERT_EQ(found, reference->findRow(code, n)) << "code \"" << code << "\" n " << n;
                    ASSERT_EQ(found, catalogue::LinearAnswerRow(*next, code, n)) << "code \"" << code << "\" n " << n;
                }
            // The patched table goes into service, so later patches build on earlier patches and
            // not only on full loads.
            inService = std::move(next);
            lastPatched = true;
        } else {
            lastPatched = false;
            ++whole;
            EXPECT_FALSE(outcome.wholeLoadReason.empty());
            // When the patch declines, the reference load goes into service instead, and the
            // outcome must give a reason.
            inService = std::move(reference);
        }
    }
    // Most steps must have been patches, or the property says little.
    EXPECT_GT(patched, steps / 2) << "patched " << patched << ", whole " << whole;
}

std::string Product(int id, const std::string& code, const std::string& description, double price) {
    // A product with no promotion fields set and active ('S').
    return testsupport::InsertProductSql({id, code, description, price, {}, {}, {}, 'S'});
}

// A row among rows whose descriptions share their first 20 bytes, cut there in the table: the patch reads
// that zone again and puts the row where a full load does.
TEST_P(PriceChangesTest, ARowAmongDescriptionsCutAlikeTakesItsPlaceFromTheZoneReadAgain) {
    sql(Product(1, "A1", "CAMISETA MALHA BASICA LISA", 10));
    sql(Product(2, "B1", "CAMISETA MALHA BASICA", 11));
    sql(Product(3, "C1", "CAMISETA MALHA BASICA POLO", 12));
    sql(Product(4, "D1", "ZEBRA", 13));
    std::unique_ptr<PriceTable> inService = fullLoad();
    ASSERT_TRUE(inService->changePosition());

    // E1's description shares its first 20 bytes with A1, B1 and C1, so the cut texts alone cannot
    // place it among them.
    sql(Product(5, "E1", "CAMISETA MALHA BASICA M", 14));
    PriceTable patched;
    const catalogue::PatchOutcome outcome = catalogue::PatchPriceTable(*inService, patched, m_connection, m_progress);
    ASSERT_TRUE(outcome.patched) << outcome.wholeLoadReason;
    EXPECT_EQ(outcome.changedCodes, 1u);
    EXPECT_EQ(outcome.rowsRead, 5u) << "the new row and the zone of four, itself included";
    EXPECT_EQ(RowsOf(patched), RowsOf(*fullLoad()));
    EXPECT_EQ(patched.cell(0, 3), shape().storedCode("E1"));
    EXPECT_TRUE(patched.changePosition());
}

// A transaction that took its line's number before another but committed after it: its change still comes.
TEST_P(PriceChangesTest, AChangeCommittedLateBelowTheHighestNumberReadIsNotLost) {
    sql(Product(1, "A1", "ARROZ", 10));
    sql(Product(2, "B1", "FEIJAO", 11));
    std::unique_ptr<PriceTable> inService = fullLoad();

    // A second attachment holds an uncommitted update of product 1 while product 2's update
    // commits through m_db.
    database::Attachment late = database::Attachment::attach(m_path, m_db_options.attachmentBlock());
    database::Transaction slow = database::Transaction::start(late, m_db_options.transactionBlock());
    {
        // The statement lives in its own scope, so it is gone before the transaction commits.
        database::Statement update(late, slow, "update Produto set Preco = 20 where Codprod = 1", 1);
        update.execute();
    }
    sql("update Produto set Preco = 21 where Codprod = 2");
    PriceTable first;
    // The first patch can see only product 2's change.
    ASSERT_TRUE(catalogue::PatchPriceTable(*inService, first, m_connection, m_progress).patched);
    EXPECT_EQ(RowsOf(first), RowsOf(*fullLoad()));
    // Product 1's change becomes visible only now, after the first patch has already read past it.
    slow.commit();

    PriceTable second;
    const catalogue::PatchOutcome outcome = catalogue::PatchPriceTable(first, second, m_connection, m_progress);
    ASSERT_TRUE(outcome.patched) << outcome.wholeLoadReason;
    EXPECT_EQ(outcome.changedCodes, 1u);
    EXPECT_EQ(RowsOf(second), RowsOf(*fullLoad()));
    // The price 20 from the late transaction must appear in the patched table.
    EXPECT_NE(second.cell(2, 1).find("20.00"), std::string_view::npos) << second.cell(2, 1);

    // Taken once: nothing new after it.
    PriceTable third;
    // A further patch from second finds nothing, so the late line is not applied twice.
    EXPECT_EQ(catalogue::PatchPriceTable(second, third, m_connection, m_progress).changedCodes, 0u);
}

// Where the log cannot be trusted, nothing is patched and the reason says why.
TEST_P(PriceChangesTest, AnUntrustedLogGivesNoPatchAndSaysWhy) {
    struct Case {
        const char* name;
        // Runs after the full load and may change the database or the table in service; reason is
        // a fragment that the wholeLoadReason must contain.
        std::function<void(PriceChangesTest&, PriceTable&)> after;
        const char* reason;
    };
    const std::vector<Case> cases{
        {"the day ended",
         [](PriceChangesTest&, PriceTable& table) {
             table.setDayEnds(std::chrono::steady_clock::now() - std::chrono::seconds(1));
         },
         "day has changed"},
        {"a variant renamed",
         [](PriceChangesTest& test, PriceTable&) { test.sql(test.shape().renameVariant(1, "NOVO")); }, "names no code"},
        {"the log trimmed",
         [](PriceChangesTest& test, PriceTable&) {
             test.sql("update Produto set Preco = 30 where Codprod = 1");
             // Ages every log line by 30 days, so trimming with a 24-hour limit removes the line
             // the table still needs.
             test.sql("update PELNOR_PRICE_CHANGES set changed_at = current_timestamp - 30");
             catalogue::TrimChangeLog(test.m_connection, std::chrono::hours(24));
         },
         "trimmed past"},
        {"the numbering started anew",
         [](PriceChangesTest& test, PriceTable&) {
             test.sql("update Produto set Preco = 31 where Codprod = 1");
             // Restarting the sequence means the next line's number no longer follows the numbers
             // already read.
             test.sql("alter sequence PELNOR_PRICE_CHANGE_SEQ restart with 0");
         },
         "started anew"},
        {"the log dropped", [](PriceChangesTest& test, PriceTable&) { test.sql(ScriptBlock("price-events-drop.sql")); },
         "change log is gone"},
    };
    // Each case first resets product 1 and takes a fresh load. The log-dropping case must stay
    // last, because every case before it needs the log installed.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sql("update or insert into Produto (Codprod, Referencia, Descricao, Preco, Ativo) "
            "values (1, 'A1', 'ARROZ', 10, 'S') matching (Codprod)");
        std::unique_ptr<PriceTable> inService = fullLoad();
        ASSERT_TRUE(inService->changePosition());
        c.after(*this, *inService);
        PriceTable patched;
        const catalogue::PatchOutcome outcome =
            catalogue::PatchPriceTable(*inService, patched, m_connection, m_progress);
        EXPECT_FALSE(outcome.patched);
        EXPECT_NE(outcome.wholeLoadReason.find(c.reason), std::string::npos) << outcome.wholeLoadReason;
        // A declined patch leaves the target table as constructed, with PriceTable::kDesignedRows
        // rows.
        EXPECT_EQ(patched.rowCount(), PriceTable::kDesignedRows) << "left as it was";
    }
    // Without the log a load has no place in it.
    EXPECT_FALSE(fullLoad()->changePosition());
}

// Each shop shape's name becomes the suffix of its test names.
INSTANTIATE_TEST_SUITE_P(EveryShop, PriceChangesTest, ::testing::ValuesIn(testsupport::ShopShapes()),
                         [](const auto& info) { return std::string(info.param->name); });

}  // namespace
