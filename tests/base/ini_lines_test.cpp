#include "base/ini_lines.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using base::IniSyntax;
using base::Occurrence;

// The policies of the tree's settings files.
constexpr IniSyntax kWholeFile{IniSyntax::LineEnds::LfOrCr, ";", IniSyntax::Sections::Bracketed, false};
constexpr IniSyntax kProfile{IniSyntax::LineEnds::Lf, ";", IniSyntax::Sections::ToBracketOrEnd, true};
constexpr IniSyntax kLibrary{IniSyntax::LineEnds::Lf, ";#", IniSyntax::Sections::ToFirstBracket, false};

struct LookupCase {
    const char* name;
    IniSyntax syntax;
    Occurrence occurrence;  // of the section and of the key
    std::string text;
    std::optional<std::string> value;  // of key "Key" in section "S"
    friend void PrintTo(const LookupCase& c, std::ostream* os) { *os << c.name; }
};

class IniLookup : public ::testing::TestWithParam<LookupCase> {};

TEST_P(IniLookup, FindsTheValueThePolicySays) {
    const LookupCase& c = GetParam();
    const auto lines = base::SectionLines(base::SplitIniLines(c.text, c.syntax), "S", c.occurrence);
    const base::IniLine* entry = base::FindEntry(lines, "Key", c.occurrence);
    ASSERT_EQ(entry != nullptr, c.value.has_value());
    if (entry != nullptr) {
        EXPECT_EQ(std::string(entry->value), *c.value);
    }
}

const LookupCase kLookups[] = {
    {"Plain", kWholeFile, Occurrence::Last, "[S]\nKey=1\n", "1"},
    {"NamesInAnyLetterCase", kWholeFile, Occurrence::Last, "[s]\nKEY=1\n", "1"},
    {"BlanksAroundNamesAndValues", kWholeFile, Occurrence::Last, " [ S ] \n\t Key \t=  a b \n", "a b"},
    {"EmptyValue", kWholeFile, Occurrence::Last, "[S]\nKey=\n", ""},
    {"SplitAtTheFirstEquals", kWholeFile, Occurrence::Last, "[S]\nKey=a=b\n", "a=b"},
    {"BeforeAnySection", kWholeFile, Occurrence::Last, "Key=1\n[S]\n", std::nullopt},
    {"OtherSection", kWholeFile, Occurrence::Last, "[S]\n[T]\nKey=1\n", std::nullopt},
    {"SemicolonComment", kWholeFile, Occurrence::Last, "[S]\n;Key=1\n", std::nullopt},
    {"HashIsNoCommentHere", kWholeFile, Occurrence::Last, "[S]\n#Key=1\nKey=2\n", "2"},
    {"HashComment", kLibrary, Occurrence::All, "[S]\n#Key=1\n", std::nullopt},
    {"LastKeyWins", kWholeFile, Occurrence::Last, "[S]\nKey=1\nKey=2\n", "2"},
    {"FirstKeyWins", kProfile, Occurrence::First, "[S]\nKey=1\nKey=2\n", "1"},
    {"LastSectionWins", kWholeFile, Occurrence::Last, "[S]\nKey=1\n[S]\nOther=2\n", std::nullopt},
    {"FirstSectionWins", kProfile, Occurrence::First, "[S]\nOther=1\n[S]\nKey=2\n", std::nullopt},
    {"EverySectionCounts", kLibrary, Occurrence::All, "[S]\nKey=1\n[T]\nKey=2\n[S]\nOther=3\n", "1"},
    {"EverySectionCountsLastKey", kLibrary, Occurrence::All, "[S]\nKey=1\n[S]\nKey=3\n", "3"},
    // Line ends: CR LF everywhere; a lone CR ends a line only where the syntax says so.
    {"CrLf", kProfile, Occurrence::First, "[S]\r\nKey=1\r\n", "1"},
    {"LoneCrEndsLines", kWholeFile, Occurrence::Last, "[S]\rKey=1\r", "1"},
    {"LoneCrIsOneLine", kProfile, Occurrence::First, "[S]\rKey=1\r", std::nullopt},
    // Quotes: one enclosing pair of the same kind, only where the syntax drops them.
    {"QuotesKept", kWholeFile, Occurrence::Last, "[S]\nKey=\"a\"\n", "\"a\""},
    {"DoubleQuotesDropped", kProfile, Occurrence::First, "[S]\nKey= \" a \" \n", " a "},
    {"SingleQuotesDropped", kProfile, Occurrence::First, "[S]\nKey='a'\n", "a"},
    {"OnePairOnly", kProfile, Occurrence::First, "[S]\nKey=\"\"a\"\"\n", "\"a\""},
    {"MismatchedQuotesKept", kProfile, Occurrence::First, "[S]\nKey=\"a'\n", "\"a'"},
    {"LoneQuoteKept", kProfile, Occurrence::First, "[S]\nKey=\"\n", "\""},
    // Section lines: "[S" and "[S] x" are sections only where the syntax reads from the first bracket.
    {"UnclosedIsAnEntryLine", kWholeFile, Occurrence::Last, "[S]\n[S\nKey=1\n", "1"},
    {"UnclosedNamesToTheEnd", kProfile, Occurrence::First, "[S\nKey=1\n", "1"},
    {"UnclosedNamesNone", kLibrary, Occurrence::All, "[S\nKey=1\n", std::nullopt},
    {"UnclosedEndsTheSection", kLibrary, Occurrence::All, "[S]\n[S\nKey=1\n", std::nullopt},
    {"TextAfterTheBracket", kLibrary, Occurrence::All, "[S] note\nKey=1\n", "1"},
    {"TextAfterTheBracketIsNoSection", kWholeFile, Occurrence::Last, "[S] note\nKey=1\n", std::nullopt},
    // A UTF-8 byte order mark (Windows editors write one) before the first section, under every policy;
    // only at the start of the text.
    {"ByteOrderMarkWholeFile", kWholeFile, Occurrence::Last, "\xEF\xBB\xBF[S]\r\nKey=1\r\n", "1"},
    {"ByteOrderMarkProfile", kProfile, Occurrence::First, "\xEF\xBB\xBF[S]\r\nKey=1\r\n", "1"},
    {"ByteOrderMarkLibrary", kLibrary, Occurrence::All, "\xEF\xBB\xBF[S]\nKey=1\n", "1"},
    {"ByteOrderMarkBeforeAKey", kLibrary, Occurrence::All, "[S]\n\xEF\xBB\xBFKey=1\n", std::nullopt},
};
INSTANTIATE_TEST_SUITE_P(Policies, IniLookup, ::testing::ValuesIn(kLookups),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(IniLines, KeepEachLineAsWrittenWithoutItsLineEnd) {
    constexpr IniSyntax kAliases{IniSyntax::LineEnds::Lf, ";#", IniSyntax::Sections::Bracketed, false};
    const auto lines = base::SectionLines(
        base::SplitIniLines("[a]\nold\n[A]\r\n  SERVER NAME = x \r\n\n# note\nno equals\r\n[b]\nB=1", kAliases), "a",
        Occurrence::Last);
    std::vector<std::string> texts;
    std::vector<int> numbers;
    for (const auto& line : lines) {
        texts.emplace_back(line.text);
        numbers.push_back(line.number);
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"  SERVER NAME = x ", "no equals"}));
    // Numbered as an editor shows them: blank and comment lines count, CR LF is one line end.
    EXPECT_EQ(numbers, (std::vector<int>{4, 7}));
}

TEST(IniLines, ALoneCrEndsALineWhereThePolicySaysAndCrLfIsOneEnd) {
    constexpr IniSyntax kWholeFile{IniSyntax::LineEnds::LfOrCr, ";", IniSyntax::Sections::Bracketed, false};
    const auto lines = base::SplitIniLines("[S]\rA=1\r\nB=2\n\rC=3", kWholeFile);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1].number, 2);
    EXPECT_EQ(lines[2].number, 3);  // CR LF is one line end
    EXPECT_EQ(lines[3].number, 5);  // LF then CR: two
}

TEST(IniLines, NamesMatchInAnyAsciiLetterCaseOnly) {
    EXPECT_TRUE(base::SameIniName("BindAddress", "BINDADDRESS"));
    EXPECT_FALSE(base::SameIniName("Port", "Ports"));
    EXPECT_FALSE(base::SameIniName("\xC7", "\xE7"));  // Ç and ç in code page 1252 stay apart
    EXPECT_FALSE(base::SameIniName("[", "{"));
}

}  // namespace
