/*
 * Checks IniFile's parsing rules with a table of small texts, each run as its own named test, and
 * checks its file loading in a temporary directory. Each case parses one text and reads one
 * section and key, so the table fixes the rules: names match in any case, lines, keys and values
 * are trimmed, comment lines are skipped, a later key wins, and a repeated section header starts
 * that section afresh. Anything absent reads as an empty string. Loading treats a missing file as
 * empty but throws std::runtime_error with the system's reason when the path cannot be opened.
 */
#include "common/ini_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/temp_dir.h"

namespace {

using common::IniFile;

// One parse case: the text, the section and key to read, and the value expected. An expected empty
// string covers both an absent entry and an empty value.
struct IniCase {
    const char* name;
    const char* text;
    const char* section;
    const char* key;
    const char* expected;
};

// Lets GoogleTest show a failing case by its name instead of dumping the struct's bytes.
void PrintTo(const IniCase& c, std::ostream* out) {
    *out << c.name;
}

class IniRules : public ::testing::TestWithParam<IniCase> {};

TEST_P(IniRules, ReadsTheValue) {
    const IniCase& c = GetParam();
    // value() gives an empty string for a missing section or key, so the missing and empty cases
    // compare alike.
    EXPECT_EQ(IniFile::parse(c.text).value(c.section, c.key), c.expected);
}

// Worked example, last_section_occurrence_only: the header [s] matches S in any case and drops A=1
// and B=2 read under the first [S]. So S/A reads empty while S/B reads 3. Case names become test
// names, so each must be unique and made of letters, digits and underscores.
const IniCase kIniCases[] = {
    {"plain", "[Conexao]\nUsuario=ABC\n", "Conexao", "Usuario", "ABC"},
    {"names_in_any_case", "[conexao]\nusuario=ABC\n", "CONEXAO", "USUARIO", "ABC"},
    {"lines_keys_and_values_trimmed", "  [ DATABASEESTOQUE ]  \r\n\t CAMINHO =  /x y.fdb \t\r\n", "DATABASEESTOQUE",
     "CAMINHO", "/x y.fdb"},
    {"value_keeps_later_equals", "[S]\nK=a=b\n", "S", "K", "a=b"},
    {"comment_lines_skipped", "[S]\n;K=commented\n  ; K=also\nK=real\n", "S", "K", "real"},
    {"lines_before_first_section_ignored", "K=early\n[S]\n", "S", "K", ""},
    {"last_key_occurrence_counts", "[S]\nK=first\nk=second\n", "S", "K", "second"},
    {"last_section_occurrence_only", "[S]\nA=1\nB=2\n[T]\n[s]\nB=3\n", "S", "A", ""},
    {"last_section_occurrence_value", "[S]\nA=1\nB=2\n[T]\n[s]\nB=3\n", "S", "B", "3"},
    {"missing_section", "[S]\nK=v\n", "T", "K", ""},
    {"missing_key", "[S]\nK=v\n", "S", "L", ""},
    {"empty_value", "[S]\nK=\n", "S", "K", ""},
    {"no_line_end_at_the_end", "[S]\nK=v", "S", "K", "v"},
    {"carriage_returns_alone_end_lines", "[Conexao]\rUsuario=AB\r", "Conexao", "Usuario", "AB"},
};

// The lambda turns each case's name into the test's suffix, e.g.
// Cases/IniRules.ReadsTheValue/plain.
INSTANTIATE_TEST_SUITE_P(Cases, IniRules, ::testing::ValuesIn(kIniCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(IniFile, AMissingFileReadsAsEmpty) {
    testsupport::TempDir dir;
    // A path that does not exist loads without throwing, and every lookup then gives the empty
    // string.
    EXPECT_EQ(IniFile::load(dir / "missing.ini").value("S", "K"), "");
}

TEST(IniFile, AFileThatCannotBeReadIsAnError) {
    testsupport::TempDir dir;
    // A directory under that name exists but cannot be read as a file, which drives load into its
    // error path.
    std::filesystem::create_directory(dir / "Calmiro.ini");
    try {
        (void)IniFile::load(dir / "Calmiro.ini");
        FAIL() << "no error";
    } catch (const std::runtime_error& error) {
        // The message quotes the full path and ends with the system's reason for failing to read a
        // directory.
        EXPECT_EQ(std::string(error.what()),
                  "Cannot open file \"" + (dir / "Calmiro.ini").string() + "\". Is a directory");
    }
}

TEST(IniFile, LoadsTheWholeFile) {
    testsupport::TempDir dir;
    // CR LF line ends as stored on disk; both values must come back without the carriage return.
    dir.write("caminho.ini", "[DATABASEESTOQUE]\r\nCAMINHO=/srv/loja.fdb\r\nUSUARIO=caixa\r\n");
    const IniFile ini = IniFile::load(dir / "caminho.ini");
    EXPECT_EQ(ini.value("DATABASEESTOQUE", "CAMINHO"), "/srv/loja.fdb");
    EXPECT_EQ(ini.value("DATABASEESTOQUE", "USUARIO"), "caixa");
}

}  // namespace
