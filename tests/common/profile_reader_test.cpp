/*
 * Checks ReadProfileString, which reads one key from an INI-style file and returns the given
 * default when the file, section or key is missing. Each table case writes its content to a fresh
 * temporary file and reads with the default "dflt", so an expected "dflt" marks a miss. Unlike
 * IniFile, the first section and the first key win. Blanks around the value are trimmed, then one
 * matching pair of quotes is removed. Other bytes pass through unchanged, and the value is cut to
 * 2047 bytes.
 */
#include "common/profile_reader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>

#include "support/temp_dir.h"

namespace {

struct ProfileCase {
    const char* name;
    std::string content;
    const char* section;
    const char* key;
    std::string expected;
    // Prints only the name, since content can hold thousands of bytes or bytes that are not text.
    friend void PrintTo(const ProfileCase& c, std::ostream* os) { *os << c.name; }
};

class ProfileReader : public ::testing::TestWithParam<ProfileCase> {};

TEST_P(ProfileReader, ReadsAsThePrivateProfileReaderDoes) {
    const testsupport::TempDir dir;
    const auto file = dir.write("profile.ini", GetParam().content);
    // An empty value is returned as empty text, not as the default.
    EXPECT_EQ(common::ReadProfileString(file, GetParam().section, GetParam().key, "dflt"), GetParam().expected);
}

// Blanks are trimmed before quotes are removed, so the blanks inside quotes survive, as in
// DoubleQuotesDropped. Only the outer pair goes: ""v"" becomes "v". A lone opening quote stays. In
// FirstSectionWins the second [S] is never consulted.
const ProfileCase kCases[] = {
    {"Plain", "[S]\nk=v\n", "S", "k", "v"},
    {"NamesInAnyCase", "[general]\nCURRENCY=US$\n", "GENERAL", "currency", "US$"},
    {"BlanksAroundRemoved", "[S]\n  k  =  v w  \r\n", "S", "k", "v w"},
    {"DoubleQuotesDropped", "[S]\nk=\" v \"\n", "S", "k", " v "},
    {"SingleQuotesDropped", "[S]\nk='v'\n", "S", "k", "v"},
    {"OnlyOnePairDropped", "[S]\nk=\"\"v\"\"\n", "S", "k", "\"v\""},
    {"UnmatchedQuoteKept", "[S]\nk=\"v\n", "S", "k", "\"v"},
    {"EmptyValueIsNotTheDefault", "[S]\nk=\n", "S", "k", ""},
    {"MissingKey", "[S]\nother=1\n", "S", "k", "dflt"},
    {"MissingSection", "[T]\nk=1\n", "S", "k", "dflt"},
    {"KeyOfAnotherSection", "[T]\nk=1\n[S]\nj=2\n", "S", "k", "dflt"},
    {"FirstKeyWins", "[S]\nk=1\nk=2\n", "S", "k", "1"},
    {"FirstSectionWins", "[S]\nk=1\n[S]\nk=2\n", "S", "k", "1"},
    {"CommentSkipped", "[S]\n;k=1\nk=2\n", "S", "k", "2"},
    {"BytesPassedOn", "[S]\nk=R\xA4\x80\n", "S", "k", "R\xA4\x80"},
    {"CutAt2047", "[S]\nk=" + std::string(3000, 'z') + "\n", "S", "k", std::string(2047, 'z')},
    {"NoTrailingLineBreak", "[S]\nk=last", "S", "k", "last"},
};
INSTANTIATE_TEST_SUITE_P(Files, ProfileReader, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ProfileReaderFiles, MissingFileAndDirectoryGiveTheDefault) {
    const testsupport::TempDir dir;
    EXPECT_EQ(common::ReadProfileString(dir / "no-such-file.ini", "S", "k", "d"), "d");
    // A directory passed as the file reads like a missing file and gives the default.
    EXPECT_EQ(common::ReadProfileString(dir.path(), "S", "k", "d"), "d");
}

}  // namespace
