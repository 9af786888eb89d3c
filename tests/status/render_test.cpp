/*
 * Checks CsvCell. Every cell is wrapped in double quotes, and inner quotes are doubled. Text
 * starting with =, +, -, @, tab or carriage return gets an apostrophe first inside the quotes, so
 * a spreadsheet reads it as text. The same signs later in the text are left alone, empty text
 * gives two quotes, and non-ASCII comes out as UTF-8.
 */
#include "status/render.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct CellCase {
    const char* name;
    QString text;
    QByteArray cell;
};

// A code that a spreadsheet would take for a formula must come out as text.
const CellCase kCells[] = {
    {"PlainCode", QStringLiteral("7891000100103"), "\"7891000100103\""},
    {"Equals", QStringLiteral("=1+1"), "\"'=1+1\""},
    {"Plus", QStringLiteral("+SUM(A1)"), "\"'+SUM(A1)\""},
    {"Minus", QStringLiteral("-2"), "\"'-2\""},
    {"At", QStringLiteral("@cmd"), "\"'@cmd\""},
    {"Tab", QStringLiteral("\t=1"), "\"'\t=1\""},
    {"CarriageReturn", QStringLiteral("\r=1"), "\"'\r=1\""},
    {"EqualsInside", QStringLiteral("78=9"), "\"78=9\""},
    {"QuoteDoubled", QStringLiteral("a\"b"), "\"a\"\"b\""},
    {"QuoteAndFormula", QStringLiteral("=\"x\""), "\"'=\"\"x\"\"\""},
    {"Empty", QString(), "\"\""},
    {"NotAscii", QStringLiteral("caf\u00e9"), "\"caf\xC3\xA9\""},
};

class Csv : public ::testing::TestWithParam<CellCase> {};

TEST_P(Csv, CellIsQuotedAndNeverAFormula) {
    EXPECT_EQ(status::CsvCell(GetParam().text), GetParam().cell);
}

INSTANTIATE_TEST_SUITE_P(Cells, Csv, ::testing::ValuesIn(kCells),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
