/*
 * Runs each case through base::EscapeForLog once per log encoding. Control bytes, DEL, the
 * backslash, the double quote and the high bytes that code page 1252 leaves undefined come out as
 * the same upper-case \xNN or backslash escapes in both outputs. The other high bytes stay as they
 * are in the code page 1252 output and become multi-byte sequences in the UTF-8 output.
 */
#include "base/log_text.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

struct EscapeCase {
    const char* name;
    std::string text;    // code page 1252
    std::string cp1252;  // as the core's log writes it
    std::string utf8;    // as the library's log writes it
    // Lets gtest show a failing case by its name instead of its raw bytes, which may be control or
    // high bytes.
    friend void PrintTo(const EscapeCase& c, std::ostream* os) { *os << c.name; }
};

class EscapeForLog : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(EscapeForLog, EscapesTheSameBytesInBothEncodings) {
    EXPECT_EQ(base::EscapeForLog(GetParam().text, base::LogEncoding::Cp1252), GetParam().cp1252);
    EXPECT_EQ(base::EscapeForLog(GetParam().text, base::LogEncoding::Utf8), GetParam().utf8);
}

// The cp1252 and utf8 columns differ only where a defined high byte appears, so each row shows
// whether a byte was kept, escaped or re-encoded.
const EscapeCase kCases[] = {
    {"Plain", "7890000000042", "7890000000042", "7890000000042"},
    {"Empty", "", "", ""},
    {"LineBreaks", "a\r\nb", "a\\x0D\\x0Ab", "a\\x0D\\x0Ab"},
    {"Nul", std::string("a\0b", 3), "a\\x00b", "a\\x00b"},
    {"Escape", "\x1B[2J", "\\x1B[2J", "\\x1B[2J"},
    {"Delete", "\x7F", "\\x7F", "\\x7F"},
    {"UpperCaseHexDigits", "\x1F", "\\x1F", "\\x1F"},
    // A typed "\x0A" must not pass for an escaped byte, nor a quote end a quoted text.
    {"Backslash", "\\x0A", "\\\\x0A", "\\\\x0A"},
    {"Quote", "say \"hi\"", "say \\\"hi\\\"", "say \\\"hi\\\""},
    {"UndefinedBytes", "\x81\x8D\x8F\x90\x9D", "\\x81\\x8D\\x8F\\x90\\x9D", "\\x81\\x8D\\x8F\\x90\\x9D"},
    {"DefinedHighBytes", "\x80\x9F", "\x80\x9F", "\xE2\x82\xAC\xC5\xB8"},
    {"Latin1", "CORA\xC7\xC3O", "CORA\xC7\xC3O", "CORA\xC3\x87\xC3\x83O"},
    {"NoBreakSpaceAndLastByte", "\xA0\xFF", "\xA0\xFF", "\xC2\xA0\xC3\xBF"},
};
// The name generator turns each case's name into its test name, so names must stay unique and be
// valid gtest identifiers.
INSTANTIATE_TEST_SUITE_P(Texts, EscapeForLog, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
