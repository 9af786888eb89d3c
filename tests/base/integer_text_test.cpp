/*
 * Checks base::ParseInteger against a table of text, bit width and expected value, where an empty
 * expected value means the text must be rejected. The cases fix which prefixes mean hexadecimal,
 * which signs and spaces are accepted, and how each width bounds the result. Decimal must fit the
 * signed range, while hexadecimal may use all the bits and is read as two's complement.
 */
#include "base/integer_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

namespace {

struct IntegerCase {
    const char* name;
    const char* text;
    int bits;
    std::optional<int64_t> value;
    friend void PrintTo(const IntegerCase& c, std::ostream* os) { *os << c.name; }
};

class ParseInteger : public ::testing::TestWithParam<IntegerCase> {};

TEST_P(ParseInteger, ReadsWithinTheWidth) {
    // The optionals are compared directly, so a rejection must come back as an empty optional and
    // any value must match exactly.
    EXPECT_EQ(base::ParseInteger(GetParam().text, GetParam().bits), GetParam().value);
}

// An empty optional: the case expects the text to be rejected.
constexpr std::optional<int64_t> kNone;

// Worked widths: "$FFFFFFFF" at 32 bits sets every bit and so reads as -1, while at 64 bits the
// same text is 4294967295. "-$80000000" negates 2147483648, which gives exactly INT32_MIN.
const IntegerCase kCases[] = {
    {"Plain", "42", 32, 42},
    {"LeadingSpaces", "   7", 32, 7},
    {"TabIsNoSpace", "\t7", 32, kNone},
    {"TrailingSpace", "7 ", 32, kNone},
    {"Plus", "+9", 32, 9},
    {"Minus", "-9", 32, -9},
    {"LeadingZeros", "007", 32, 7},
    {"Empty", "", 32, kNone},
    {"SignAlone", "-", 32, kNone},
    {"PrefixAlone", "$", 32, kNone},
    {"ZeroXAlone", "0x", 32, kNone},
    {"Fraction", "1.5", 32, kNone},
    {"Dollar", "$FF", 32, 255},
    {"LowerX", "x1f", 32, 31},
    {"UpperX", "X1F", 32, 31},
    {"ZeroX", "0x10", 32, 16},
    {"UpperZeroX", "0X10", 32, 16},
    {"NegativeHex", "-$10", 32, -16},
    {"HexDigitInDecimal", "1F", 32, kNone},
    // 32 bits: decimal within the signed range, hexadecimal over all 32 bits as two's complement.
    {"Max32", "2147483647", 32, INT32_MAX},
    {"Min32", "-2147483648", 32, INT32_MIN},
    {"AboveMax32", "2147483648", 32, kNone},
    {"BelowMin32", "-2147483649", 32, kNone},
    {"HexAllOnes32", "$FFFFFFFF", 32, -1},
    {"HexTopBit32", "$80000000", 32, INT32_MIN},
    {"NegatedHexTopBit32", "-$80000000", 32, INT32_MIN},
    {"HexBeyond32", "$100000000", 32, kNone},
    // 64 bits: the same rules at the wider width.
    {"AboveMax32Fits64", "2147483648", 64, 2147483648LL},
    {"Max64", "9223372036854775807", 64, INT64_MAX},
    {"Min64", "-9223372036854775808", 64, INT64_MIN},
    {"AboveMax64", "9223372036854775808", 64, kNone},
    {"BelowMin64", "-9223372036854775809", 64, kNone},
    {"HexAllOnes64", "$FFFFFFFFFFFFFFFF", 64, -1},
    {"HexAllOnes32Is64BitPositive", "$FFFFFFFF", 64, 4294967295LL},
    {"HexBeyond64", "$10000000000000000", 64, kNone},
    {"ManyDigits", "123456789012345678901234567890", 64, kNone},
};
// Each case name becomes its test name, so names must stay unique.
INSTANTIATE_TEST_SUITE_P(Texts, ParseInteger, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
