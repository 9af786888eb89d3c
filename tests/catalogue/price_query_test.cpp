/*
 * Tests the price lookup. Parameterised cases check that findRow and the scan LinearAnswerRow pick
 * the same row, where codes match on their last n bytes after trimming and zero fill, or as whole
 * numbers, and the earliest matching row wins. Row numbers start at 1, and one row past the loaded
 * codes answers a query that comes out as all zeros. CodeToInt64 and NormalizeCode are checked on
 * their own. AnswerPriceQuery is checked for the description and currency-prefixed price it sends
 * through an AnswerSender.
 */
#include "catalogue/price_query.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "catalogue/price_table.h"

namespace catalogue {
namespace {

struct Answer {
    int32_t terminalId = 0;
    std::string description;
    std::string price;
};

// Keeps every answer in order, so a test can check that exactly one was sent.
class RecordingSender final : public AnswerSender {
public:
    void sendAnswer(int32_t terminalId, std::string_view description, std::string_view price) override {
        answers.push_back({terminalId, std::string(description), std::string(price)});
    }
    std::vector<Answer> answers;
};

// Rows whose description names their position, so an answer shows which row was found.
void LoadCodes(PriceTable& table, const std::vector<std::string>& codes) {
    std::vector<PriceRow> rows;
    for (size_t i = 0; i < codes.size(); ++i)
        rows.push_back({codes[i], "row " + std::to_string(i + 1), "     " + std::to_string(i + 1) + ",00"});
    table.replaceRows(std::move(rows));
}

struct SearchCase {
    const char* name;
    std::vector<std::string> codes;
    std::string query;
    int32_t n;
    std::optional<int> row;  // empty: not found
};

void PrintTo(const SearchCase& c, std::ostream* os) {
    *os << c.name;
}

class PriceSearchTest : public ::testing::TestWithParam<SearchCase> {};

TEST_P(PriceSearchTest, IndexAndScanFindTheExpectedRow) {
    const SearchCase& c = GetParam();
    PriceTable table;
    LoadCodes(table, c.codes);
    EXPECT_EQ(LinearAnswerRow(table, c.query, c.n), c.row);
    EXPECT_EQ(table.findRow(c.query, c.n), c.row);
}

// Example: in ShortLengthComparesLastBytes, with n 2 the query "987" becomes "87"; "186" gives
// "86" and "5987" gives "87", so row 2 wins before row 3. In NegativeWithZeroMatchesOnlyAsNumber,
// the text "-05" equals neither "0-5" nor "-5", but as a number it equals -5, so row 2 is found.
// In LengthBeyondEveryCode, with n 40, "0abc" and "abc" both fill to the same 40 bytes, while
// "xabc" does not.
const SearchCase kSearchCases[] = {
    {"ExactCode", {"111", "7891000100103", "222"}, "7891000100103", 13, 2},
    {"NotFound", {"111", "222"}, "333", 3, std::nullopt},
    {"LeadingZerosMatchByNormalising", {"5", "7"}, "007", 3, 2},
    {"TrailingBlanksOfTableCodeMatchByNormalising", {"12", "789  "}, "789", 3, 2},
    {"ShortLengthComparesLastBytes", {"186", "5987", "87"}, "987", 2, 2},
    {"LongerTableCodeMatchesThroughItsEnd", {"9", "123"}, "23", 2, 2},
    {"NegativeWithZeroMatchesOnlyAsNumber", {"0-5", "-5"}, "-05", 3, 2},
    {"HexadecimalTableCode", {"100", "X100"}, "256", 3, 2},
    {"HexadecimalQueryCode", {"255", "ff"}, "$FF", 3, 1},
    {"WeakerEarlierMatchBeatsLaterExact", {"0042", "42"}, "42", 2, 1},
    {"NumericEarlierMatchBeatsLaterExact", {"+42", "42"}, "42", 3, 1},
    {"EmptyQueryMatchesFirstAllZeroCode", {"1", "000", "0"}, "", 3, 2},
    {"BlankQueryMatchesCodeEndingInZeros", {"1", "7000", "0"}, "  ", 3, 2},
    {"EmptyQueryFallsToTrailingRow", {"1", "2"}, "", 2, 3},
    {"EmptyLoadOnlyTrailingRow", {}, "", 1, 1},
    {"EmptyLoadCodeNotFound", {}, "7", 1, std::nullopt},
    {"LengthBeyondEveryCode", {"xabc", "0abc", "abc"}, "abc", 40, 2},
    {"LetterCaseCounts", {"abc"}, "ABC", 3, std::nullopt},
    {"ControlBytesAreTrimmed",
     {"\x01"
      "abc\x1F"},
     "\tabc",
     3,
     1},
    {"HighBytesAreNotTrimmed", {"abc\xA0"}, "abc", 3, std::nullopt},
    {"HighBytesCompareAsBytes",
     {"\xE9"
      "a",
      "\xFF"
      "a"},
     "\xFF"
     "a",
     2,
     2},
    {"SignedQueryMatchesNumber", {"12"}, "+12", 3, 1},
    {"TrailingBlankStopsNumber", {"12 "}, "+12", 3, std::nullopt},
    {"LargestNegativeNumber", {"x", "-9223372036854775808"}, "-$8000000000000000", 5, 2},
    {"TwoComplementHexadecimal", {"-1"}, "0xFFFFFFFFFFFFFFFF", 3, 1},
    // Row 1 would match only as a number; the trailing row matches "0000".
    {"DecimalBeyondInt64DoesNotConvert", {"9223372036854775808"}, "$8000000000000000", 4, 2},
};

INSTANTIATE_TEST_SUITE_P(Cases, PriceSearchTest, ::testing::ValuesIn(kSearchCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A table never loaded still has its trailing row, so an empty code finds row 1 and any other code
// finds nothing.
TEST(PriceSearchTest, BeforeTheFirstLoadAnEmptyCodeFindsRowOne) {
    PriceTable table;
    EXPECT_EQ(table.findRow("", 1), 1);
    EXPECT_EQ(LinearAnswerRow(table, "", 1), 1);
    EXPECT_EQ(table.findRow("1", 1), std::nullopt);
}

struct NumberCase {
    const char* name;
    std::string text;
    std::optional<int64_t> value;
};

void PrintTo(const NumberCase& c, std::ostream* os) {
    *os << c.name;
}

class CodeToInt64Test : public ::testing::TestWithParam<NumberCase> {};

// Only leading spaces are allowed, not tabs, with at most one sign and then an optional $, x, X,
// 0x or 0X prefix for hexadecimal; nothing may follow the digits. Hexadecimal values of up to 64
// significant bits wrap to two's complement, while decimal values must fit int64.
TEST_P(CodeToInt64Test, ConvertsOnlyWholeNumbers) {
    EXPECT_EQ(CodeToInt64(GetParam().text), GetParam().value);
}

const NumberCase kNumberCases[] = {
    {"Decimal", "7891000100103", 7891000100103},
    {"LeadingZeros", "007", 7},
    {"LeadingSpaces", "   12", 12},
    {"Plus", "+12", 12},
    {"Minus", "-12", -12},
    {"Dollar", "$1f", 31},
    {"LowerX", "x10", 16},
    {"UpperX", "X10", 16},
    {"ZeroX", "0x10", 16},
    {"ZeroUpperX", "0XaB", 171},
    {"NegativeHex", "-$10", -16},
    {"HexAllOnesIsMinusOne", "$FFFFFFFFFFFFFFFF", -1},
    {"HexWithLeadingZerosBeyond16Digits", "$00000000000000000001", 1},
    {"HexBeyond64Bits", "$10000000000000000", std::nullopt},
    {"Largest", "9223372036854775807", INT64_MAX},
    {"BeyondLargest", "9223372036854775808", std::nullopt},
    {"Smallest", "-9223372036854775808", INT64_MIN},
    {"BeyondSmallest", "-9223372036854775809", std::nullopt},
    {"Empty", "", std::nullopt},
    {"OnlySpaces", "   ", std::nullopt},
    {"OnlySign", "-", std::nullopt},
    {"PrefixWithoutDigits", "0x", std::nullopt},
    {"DollarWithoutDigits", "$", std::nullopt},
    {"TrailingSpace", "12 ", std::nullopt},
    {"LeadingTab", "\t12", std::nullopt},
    {"TwoSigns", "+-1", std::nullopt},
    {"SpaceAfterSign", "- 1", std::nullopt},
    {"LetterAfterDigits", "12a", std::nullopt},
    {"ZeroThenX", "00x1", std::nullopt},
    {"HighByte", "1\xB2", std::nullopt},
};

INSTANTIATE_TEST_SUITE_P(Cases, CodeToInt64Test, ::testing::ValuesIn(kNumberCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Trims blanks and control bytes, but not high bytes, at both ends, then keeps the last n bytes or
// pads on the left with '0' up to n; n of 0 or below only trims.
TEST(NormalizeCodeTest, TrimsThenCutsOrFillsWithZeros) {
    struct Case {
        std::string text;
        int32_t n;
        std::string expected;
    };
    const Case cases[] = {
        {"7", 3, "007"},
        {" 123 ", 2, "23"},
        {"-5", 3, "0-5"},
        {"", 2, "00"},
        {"\x01\x20", 1, "0"},
        {" abc ", 0, "abc"},
        {" abc ", -1, "abc"},
        {"\xFF"
         "b",
         3,
         "0\xFF"
         "b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text + " / " + std::to_string(c.n));
        EXPECT_EQ(NormalizeCode(c.text, c.n), c.expected);
    }
}

class AnswerPriceQueryTest : public ::testing::Test {
protected:
    // A single row whose description is longer than 20 bytes and whose price carries leading
    // blanks.
    AnswerPriceQueryTest() { table.replaceRows({{"7891000100103", "Arroz Tipo 1 Premium 5kg", "         12,50"}}); }

    Answer ask(std::string_view code, int32_t n, std::string_view currency = "R$") {
        RecordingSender sender;
        // Terminal id 17 must come back unchanged in the answer.
        AnswerPriceQuery(table, 17, code, n, currency, sender);
        EXPECT_EQ(sender.answers.size(), 1U);
        return sender.answers.empty() ? Answer{} : sender.answers.front();
    }

    PriceTable table;
};

TEST_F(AnswerPriceQueryTest, FoundRowGivesDescriptionAndCurrencyBeforePrice) {
    const Answer answer = ask("7891000100103", 13);
    EXPECT_EQ(answer.terminalId, 17);
    // Only the description's first 20 bytes are sent, which cuts off " 5kg".
    EXPECT_EQ(answer.description, "Arroz Tipo 1 Premium");
    EXPECT_EQ(answer.price, "R$         12,50");
}

TEST_F(AnswerPriceQueryTest, UnknownCodeGivesNotFoundAndCurrencyWithZero) {
    // An unknown code gives a fixed description and the currency followed by "0", with nothing put
    // between them.
    const Answer answer = ask("123", 3, "EUR ");
    EXPECT_EQ(answer.description, "Produto Inexistente");
    EXPECT_EQ(answer.price, "EUR 0");
}

TEST_F(AnswerPriceQueryTest, EmptyCodeGetsTheTrailingRowsEmptyTexts) {
    // The empty code matches the trailing row, whose texts are empty, so the price field holds
    // only the currency.
    const Answer answer = ask("", 4);
    EXPECT_EQ(answer.description, "");
    EXPECT_EQ(answer.price, "R$");
}

TEST_F(AnswerPriceQueryTest, LongCurrencyIsCutTo100Bytes) {
    struct Case {
        std::string code;
        size_t currencyLength;
        std::string expected;
    };
    // The price field is the currency then the price, cut to 100 bytes: 86 bytes plus the 14 of "
    // 12,50" fill it exactly, while 87 drops the final '0'.
    const Case cases[] = {
        {"7891000100103", 86, std::string(86, 'C') + "         12,50"},
        {"7891000100103", 87, std::string(87, 'C') + "         12,5"},
        {"7891000100103", 500, std::string(100, 'C')},
        {"5", 99, std::string(99, 'C') + "0"},
        {"5", 100, std::string(100, 'C')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.currencyLength);
        EXPECT_EQ(ask(c.code, 1, std::string(c.currencyLength, 'C')).price, c.expected);
    }
}

TEST_F(AnswerPriceQueryTest, AnyBytesOfAnyLengthAreAnsweredSafely) {
    std::string code(1023, '\0');
    // 1023 bytes cycling through 1 to 255, so every byte value but NUL appears, at lengths below,
    // at and beyond the code's length.
    for (size_t i = 0; i < code.size(); ++i) code[i] = static_cast<char>(1 + i % 255);
    for (int32_t n : {1, 13, 254, 1022, 1023, 1024, 4096}) {
        SCOPED_TRACE(n);
        EXPECT_EQ(ask(code, n).description, "Produto Inexistente");
    }
    // Leading blanks are trimmed even at n 1023, where zero fill makes the query and the table
    // code equal.
    EXPECT_EQ(ask("  7891000100103", 1023).description, "Arroz Tipo 1 Premium");
}

}  // namespace
}  // namespace catalogue
