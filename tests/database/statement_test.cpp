#include "database/statement.h"

#include <gtest/gtest.h>
#include <ibase.h>

#include <ostream>

#include "common/text.h"
#include "database/transaction.h"
#include "support/temp_dir.h"
#include "support/test_database.h"

namespace {

struct ScaledCase {
    const char* name;
    const char* sql;  // one value, read as a double and formatted as a price text
    const char* price;
    friend void PrintTo(const ScaledCase& c, std::ostream* os) { *os << c.name; }
};

class ScaledNumbers : public ::testing::TestWithParam<ScaledCase> {};

// A price column stored as a scaled integer reads as the double closest to its decimal value, so that
// the price text rounds as the stored decimal does.
TEST_P(ScaledNumbers, ReadAsTheClosestDouble) {
    testsupport::TempDir dir;
    auto attachment = testsupport::CreateShopDatabase((dir / "scaled.fdb").string());
    auto transaction = database::Transaction::start(
        attachment, std::string{isc_tpb_version3, isc_tpb_read_committed, isc_tpb_rec_version, isc_tpb_read});
    database::Statement statement(attachment, transaction, GetParam().sql, 1);
    statement.execute();
    ASSERT_TRUE(statement.fetch());
    const common::NumberSeparators point{".", ","};
    EXPECT_EQ(common::FormatPadded("###,###,##0.00", statement.number(0), point), GetParam().price);
}

const ScaledCase kScaled[] = {
    {"FourDecimalsBelowTheTie", "select cast('2.675' as numeric(9,4)) from rdb$database", "          2.67"},
    {"ThreeDecimalsBelowTheTie", "select cast('1.015' as numeric(9,3)) from rdb$database", "          1.01"},
    {"TwoDecimals", "select cast('12.5' as numeric(9,2)) from rdb$database", "         12.50"},
    {"Integer", "select cast(7 as integer) from rdb$database", "          7.00"},
    {"Double", "select cast(2.675 as double precision) from rdb$database", "          2.67"},
};
INSTANTIATE_TEST_SUITE_P(Columns, ScaledNumbers, ::testing::ValuesIn(kScaled),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
