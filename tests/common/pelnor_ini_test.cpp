/*
 * Checks IsUtf8 against a table of byte strings. It also checks that ParsePelnorIni drops any line
 * that is not valid UTF-8, reports that line by file name and number, and still parses every other
 * line.
 */
#include "common/pelnor_ini.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Utf8Case {
    const char* name;
    std::string text;
    bool valid;
};

// The rejected cases cover a lone high byte, a sequence cut short, an overlong form, a surrogate,
// a value past the last code point and a continuation byte with no lead byte.
const Utf8Case kUtf8Cases[] = {
    {"Ascii", "Token=abc", true},
    {"TwoBytes", "Caf\xC3\xA9", true},
    {"FourBytes", "\xF0\x9F\x94\x91", true},
    {"Cp1252ByteAlone", "Caf\xE9", false},
    {"Truncated", "\xE2\x82", false},
    {"Overlong", "\xC0\xAF", false},
    {"Surrogate", "\xED\xA0\x80", false},
    {"PastTheLastCodePoint", "\xF4\x90\x80\x80", false},
    {"StrayContinuation", "a\x80", false},
};

class Utf8 : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8, IsRecognised) {
    EXPECT_EQ(common::IsUtf8(GetParam().text), GetParam().valid);
}

INSTANTIATE_TEST_SUITE_P(Texts, Utf8, ::testing::ValuesIn(kUtf8Cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PelnorIni, LeavesOutALineThatIsNotUtf8AndSaysWhich) {
    const auto read = common::ParsePelnorIni(
        "\xEF\xBB\xBF[STATUS]\r\nToken=caf\xE9-cp1252\r\nPort=7000\n[RELOAD]\nEvent=pre\xC3\xA7o\n", "pelnor.ini");
    ASSERT_EQ(read.problems.size(), 1u);
    EXPECT_EQ(read.problems[0], "pelnor.ini: line 2 is not UTF-8; it is left out and its key keeps its default");
    // The dropped line's key reads as if never written: empty, the default of value().
    EXPECT_EQ(read.ini.value("STATUS", "Token"), "");
    EXPECT_EQ(read.ini.value("STATUS", "Port"), "7000");
    EXPECT_EQ(read.ini.value("RELOAD", "Event"), "pre\xC3\xA7o");
}

}  // namespace
