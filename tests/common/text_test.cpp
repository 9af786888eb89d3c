/*
 * Checks the byte-based text helpers PadText, Spaces, RightPart, FormatPadded and TrimBlanks.
 * Lengths count bytes, so high bytes count one each and a fill of several bytes is still added
 * once per missing byte. FormatPadded is run on the number mask with an explicit comma pair and an
 * explicit point pair. It is also run once with the separators read at start, which under this
 * test's C locale are a point and no grouping. Its cases round to two places by the stored binary
 * value, with exact ties going away from zero.
 */
#include "common/text.h"

#include <gtest/gtest.h>

#include <string>

namespace common {
namespace {

const std::string kMask = "###,###,##0.00";
// Initialised as decimal separator first, thousands second.
const NumberSeparators kComma{",", "."};
const NumberSeparators kPoint{".", ","};

struct PadCase {
    const char* name;
    std::string text;
    std::string fill;
    int32_t n;
    bool onLeft;
    std::string expected;
};

void PrintTo(const PadCase& c, std::ostream* os) {
    *os << c.name;
}

class PadTextTest : public ::testing::TestWithParam<PadCase> {};

TEST_P(PadTextTest, AddsTheFillTheMissingNumberOfTimes) {
    const PadCase& c = GetParam();
    EXPECT_EQ(PadText(c.text, c.fill, c.n, c.onLeft), c.expected);
}

// Worked example, TwoByteFillRepeatedPerMissingByte: "x" is 2 bytes short of 3, so "ab" is added
// twice, giving 5 bytes, beyond the target. A zero or negative length and an empty fill both leave
// the text unchanged.
const PadCase kPadCases[] = {
    {"EmptyTextBecomesSpaces", "", " ", 3, true, "   "},
    {"LongerTextIsNeverCut", "abcde", " ", 3, true, "abcde"},
    {"TextOfExactLengthUnchanged", "abc", "*", 3, false, "abc"},
    {"TwoByteFillRepeatedPerMissingByte", "x", "ab", 3, true, "ababx"},
    {"FillBehindWhenNotOnLeft", "x", "-", 4, false, "x---"},
    {"EmptyFillLeavesText", "x", "", 5, true, "x"},
    {"NegativeLengthLeavesText", "x", " ", -7, true, "x"},
    {"HighBytesCountAsOneEach", "\xE9\xE7", ".", 3, true, ".\xE9\xE7"},
};

INSTANTIATE_TEST_SUITE_P(Cases, PadTextTest, ::testing::ValuesIn(kPadCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SpacesTest, CountsOfZeroOrLessGiveEmptyText) {
    EXPECT_EQ(Spaces(3), "   ");
    EXPECT_EQ(Spaces(0), "");
    EXPECT_EQ(Spaces(-4), "");
}

struct RightCase {
    const char* name;
    std::string text;
    int32_t n;
    std::string expected;
};

void PrintTo(const RightCase& c, std::ostream* os) {
    *os << c.name;
}

class RightPartTest : public ::testing::TestWithParam<RightCase> {};

TEST_P(RightPartTest, KeepsTheLastBytesFilledWithSpaces) {
    const RightCase& c = GetParam();
    EXPECT_EQ(RightPart(c.text, c.n), c.expected);
}

// A positive count keeps the last n bytes, or puts spaces in front up to n. Zero or a negative
// count returns the text unchanged rather than empty.
const RightCase kRightCases[] = {
    {"EmptyTextGivesSpaces", "", 3, "   "},
    {"LongerTextGivesItsLastBytes", "abcde", 3, "cde"},
    {"ShorterTextGetsSpacesInFront", "ab", 3, " ab"},
    {"ExactLengthUnchanged", "abc", 3, "abc"},
    {"ZeroLeavesText", "abc", 0, "abc"},
    {"NegativeLeavesText", "abc", -2, "abc"},
    {"ControlAndHighBytesAreKept", "\x01x\xFF", 2, "x\xFF"},
};

INSTANTIATE_TEST_SUITE_P(Cases, RightPartTest, ::testing::ValuesIn(kRightCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct FormatCase {
    const char* name;
    double value;
    std::string withComma;  // decimal ",", thousands "."
    std::string withPoint;  // decimal ".", thousands ","
};

void PrintTo(const FormatCase& c, std::ostream* os) {
    *os << c.name;
}

class FormatPaddedTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FormatPaddedTest, FormatsWithDecimalComma) {
    EXPECT_EQ(FormatPadded(kMask, GetParam().value, kComma), GetParam().withComma);
}

TEST_P(FormatPaddedTest, FormatsWithDecimalPoint) {
    EXPECT_EQ(FormatPadded(kMask, GetParam().value, kPoint), GetParam().withPoint);
}

// The mask is 14 characters, so results are right-aligned to 14, and longer numbers are never cut.
// 2.675, 1.005 and 0.015 are stored just below their tie and round down, while 0.125 is exact and
// rounds away from zero. 999.995 rounds up and the carry adds a new group.
const FormatCase kFormatCases[] = {
    {"Zero", 0.0, "          0,00", "          0.00"},
    {"NegativeZeroHasNoSign", -0.0, "          0,00", "          0.00"},
    {"TwelveAndAHalf", 12.5, "         12,50", "         12.50"},
    {"ThousandsAreGrouped", 1234.5, "      1.234,50", "      1,234.50"},
    {"BelowOne", 0.07, "          0,07", "          0.07"},
    {"ExactTieRoundsAwayFromZero", 0.125, "          0,13", "          0.13"},
    {"NegativeExactTieRoundsAwayFromZero", -0.125, "         -0,13", "         -0.13"},
    {"StoredBelowTheTieRoundsDown", 2.675, "          2,67", "          2.67"},
    {"StoredBelowTheTieOfOneRoundsDown", 1.005, "          1,00", "          1.00"},
    {"StoredBelowTheTieUnderOneRoundsDown", 0.015, "          0,01", "          0.01"},
    {"StoredAboveTheTieRoundsUp", 0.005, "          0,01", "          0.01"},
    {"RoundingCarriesIntoNewGroup", 999.995, "      1.000,00", "      1,000.00"},
    {"NegativeIsPaddedLikeAnyOther", -12.5, "        -12,50", "        -12.50"},
    {"NegativeWithGroups", -1234567.891, " -1.234.567,89", " -1,234,567.89"},
    {"TinyNegativeRoundsToUnsignedZero", -0.001, "          0,00", "          0.00"},
    {"JustBelowThousandMillionFits", 999999999.99, "999.999.999,99", "999,999,999.99"},
    {"ThousandMillionIsNotCut", 1e9, "1.000.000.000,00", "1,000,000,000.00"},
    {"IntegerDigitsBeyondTheMaskAreShown", 123456789012.0, "123.456.789.012,00", "123,456,789,012.00"},
};

INSTANTIATE_TEST_SUITE_P(Cases, FormatPaddedTest, ::testing::ValuesIn(kFormatCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FormatPaddedSeparatorsTest, EmptyThousandsSeparatorGroupsNothing) {
    EXPECT_EQ(FormatPadded(kMask, 1234567.5, NumberSeparators{",", ""}), "    1234567,50");
}

// With no separators argument, FormatPadded uses the pair read from the environment at start.
TEST(FormatPaddedSeparatorsTest, TheCLocaleAtStartGivesPointAndNoGrouping) {
    // The test runs under LC_ALL=C.
    EXPECT_EQ(FormatPadded(kMask, 1234.5), "       1234.50");
}

TEST(TrimBlanksTest, RemovesOnlyBytesUpTo32FromBothEnds) {
    // The explicit lengths keep the NUL bytes in the strings. Bytes 0 to 32, including NUL, tab,
    // CR and LF, count as blanks, while 0x7F, 0xA0 and 0xFF do not.
    EXPECT_EQ(TrimBlanks(std::string("\x01 \t\n a b \r\x1F ", 13)), "a b");
    EXPECT_EQ(TrimBlanks(std::string("\0x\0", 3)), "x");
    EXPECT_EQ(TrimBlanks("\x7Fx\xA0"), "\x7Fx\xA0");
    EXPECT_EQ(TrimBlanks("\xFF"), "\xFF");
    EXPECT_EQ(TrimBlanks(" \t "), "");
}

}  // namespace
}  // namespace common
