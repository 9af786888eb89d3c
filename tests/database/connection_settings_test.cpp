/*
 * Checks how the database phase fills connection settings from the files around the program, one
 * case per combination of files. Each case writes an alias registry, a credentials file and a
 * connection file into a program folder, and a server path file into a separate current folder. It
 * then builds DatabaseComponents on those folders and calls ReadStoredCredentials before
 * RunDatabasePhase. Finally it compares the loading connection's and the alias database's entries
 * with the case. The test database is created once and shared by the suite. Other tests cover
 * unreadable files, ExtractAliasDirectory and the alias registry's line order.
 */
#include "database/connection_settings.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>

#include "database/alias_registry.h"
#include "database/database_components.h"
#include "support/temp_dir.h"
#include "support/test_database.h"

namespace {

using database::DatabaseComponents;

// Placeholders in case texts: {data} the folder of the test database "Calmiro.gdb", {db} its full path,
// {enc:TEXT} TEXT encoded as the credentials file stores it.
std::string expand(std::string text, const std::string& data) {
    // Each loop restarts its search from the beginning, so every occurrence of a placeholder is
    // replaced.
    for (size_t at; (at = text.find("{db}")) != std::string::npos;) text.replace(at, 4, data + "/Calmiro.gdb");
    for (size_t at; (at = text.find("{data}")) != std::string::npos;) text.replace(at, 6, data);
    // The token runs from "{enc:" to the next '}'; the whole token, braces included, is replaced.
    // E.g. {enc:GERENTE} spans 13 characters and becomes EncodeCredential("GERENTE").
    for (size_t at; (at = text.find("{enc:")) != std::string::npos;) {
        const size_t end = text.find('}', at);
        std::string plain = text.substr(at + 5, end - at - 5);
        // NUL stands for a single zero byte, which a C string literal in the table would end at.
        // The case using it expects that credential to decode to empty text.
        if (plain == "NUL") plain = std::string(1, '\0');
        text.replace(at, end - at + 1, testsupport::EncodeCredential(plain));
    }
    return text;
}

struct SettingsCase {
    const char* name;
    std::optional<std::string> registry;     // aliases.conf in the program's directory
    std::optional<std::string> credentials;  // Calmiro.ini
    std::optional<std::string> connection;   // caminho.ini
    std::optional<std::string> serverPath;   // Caminho.dir in the current directory
    // File name the server path file is written under in the current folder. Cases vary its letter
    // case to show that the name matches in any case.
    const char* serverPathName;
    // Server path text written beside the program instead. The phase is expected not to read it
    // there.
    std::optional<std::string> serverPathBesideProgram;
    // Expected entries of Conexao after the phase; nullopt: no such entry.
    std::optional<std::string> database;
    std::optional<std::string> user;
    std::optional<std::string> password;
    // Whether the alias database ends the phase open.
    bool dbCalmiroOpen;
    // Expected USER NAME and PASSWORD of the alias database; nullopt means the entry must be
    // absent.
    std::optional<std::string> dbCalmiroUser;
    std::optional<std::string> dbCalmiroPassword;
    // An empty text still requires the phase to fail, but accepts any reason, since every message
    // contains the empty string.
    std::optional<std::string> error;  // part of the reason when the phase fails
};

void PrintTo(const SettingsCase& c, std::ostream* out) {
    *out << c.name;
}

// Points the alias at the shared test database, so the loading connection can open through the
// alias alone.
const std::string kAlias = "[Calmiro]\nSERVER NAME={db}\nUSER NAME=SYSDBA\nSQLDIALECT=1\n";
// Points the alias at a path that does not exist, so such a case succeeds only if another file
// supplies the path.
const std::string kElsewhereAlias = "[Calmiro]\nSERVER NAME=/nonexistent/alias.gdb\nUSER NAME=SYSDBA\n";

// Fields follow SettingsCase order. Read together, the cases give the loading connection's
// precedence: the connection file's path, user and password beat the credentials file, which beats
// the design-time user and password. The server path file's first line beats the alias path unless
// that line is empty. In every case the alias database ends open exactly when a server path file
// lies in the current folder. Its user and password change only through a non-blank credential
// from the credentials file.
const SettingsCase kSettingsCases[] = {
    {"no_settings_file_uses_the_alias_and_design_time_credentials",
     kAlias,
     {},
     {},
     {},
     "Caminho.dir",
     {},
     "{db}",
     "SYSDBA",
     "pondrelay",
     false,
     "SYSDBA",
     "pondrelay",
     {}},
    {"server_path_file_gives_both_components_the_path",
     kElsewhereAlias,
     {},
     {},
     "{db}\nsecond line\n",
     "Caminho.dir",
     {},
     "{db}",
     "SYSDBA",
     "pondrelay",
     true,
     "SYSDBA",
     "pondrelay",
     {}},
    {"server_path_file_name_in_any_case",
     kElsewhereAlias,
     {},
     {},
     "{db}\n",
     "CAMINHO.DIR",
     {},
     "{db}",
     "SYSDBA",
     "pondrelay",
     true,
     "SYSDBA",
     "pondrelay",
     {}},
    {"server_path_file_with_empty_line_falls_back_to_the_alias",
     kAlias,
     {},
     {},
     "\n",
     "Caminho.dir",
     {},
     "{db}",
     "SYSDBA",
     "pondrelay",
     true,
     "SYSDBA",
     "pondrelay",
     {}},
    {"server_path_file_beside_the_program_is_not_seen",
     kAlias,
     {},
     {},
     {},
     "Caminho.dir",
     "/nonexistent/x.gdb\n",
     "{db}",
     "SYSDBA",
     "pondrelay",
     false,
     "SYSDBA",
     "pondrelay",
     {}},
    {"connection_file_wins_over_credentials_and_server_path",
     kElsewhereAlias,
     "[Conexao]\nUsuario={enc:GERENTE}\nSenha={enc:s3nh4}\n",
     "[DATABASEESTOQUE]\nCAMINHO={db}\nUSUARIO=caixa\nSENHA=segredo\n",
     "{db}\n",
     "Caminho.dir",
     {},
     "{db}",
     "caixa",
     "segredo",
     true,
     "GERENTE",
     "s3nh4",
     {}},
    // Saved by a Windows editor: a byte order mark in front of each file voids nothing.
    {"files_with_a_byte_order_mark_read_as_without",
     "\xEF\xBB\xBF" + kElsewhereAlias,
     "\xEF\xBB\xBF[Conexao]\r\nUsuario={enc:GERENTE}\r\nSenha={enc:s3nh4}\r\n",
     "\xEF\xBB\xBF[DATABASEESTOQUE]\r\nCAMINHO={db}\r\nUSUARIO=caixa\r\nSENHA=segredo\r\n",
     "{db}\n",
     "Caminho.dir",
     {},
     "{db}",
     "caixa",
     "segredo",
     true,
     "GERENTE",
     "s3nh4",
     {}},
    {"connection_file_with_only_the_path_removes_user_and_password",
     kElsewhereAlias,
     {},
     "[DATABASEESTOQUE]\nCAMINHO={db}\n",
     {},
     "Caminho.dir",
     {},
     "{db}",
     {},
     {},
     false,
     "SYSDBA",
     "pondrelay",
     {}},
    {"connection_file_without_its_section_removes_all_three",
     kAlias,
     {},
     "[OUTRA]\nCAMINHO={db}\n",
     {},
     "Caminho.dir",
     {},
     {},
     {},
     {},
     false,
     "SYSDBA",
     "pondrelay",
     ""},
    {"credentials_file_without_connection_file",
     kAlias,
     "[Conexao]\nUsuario={enc:GERENTE}\nSenha={enc:s3nh4}\n",
     {},
     {},
     "Caminho.dir",
     {},
     "{db}",
     "GERENTE",
     "s3nh4",
     false,
     "GERENTE",
     "s3nh4",
     {}},
    {"credentials_file_names_in_lower_case",
     kAlias,
     "[conexao]\nusuario={enc:GERENTE}\nsenha={enc:s3nh4}\n",
     {},
     {},
     "Caminho.dir",
     {},
     "{db}",
     "GERENTE",
     "s3nh4",
     false,
     "GERENTE",
     "s3nh4",
     {}},
    {"blank_credentials_keep_the_design_time_values",
     kAlias,
     "[Conexao]\nUsuario=   \nSenha=\n",
     {},
     {},
     "Caminho.dir",
     {},
     "{db}",
     "SYSDBA",
     "pondrelay",
     false,
     "SYSDBA",
     "pondrelay",
     {}},
    {"credential_decoding_to_empty_text_removes_the_entry",
     kAlias,
     "[Conexao]\nUsuario={enc:NUL}\n",
     {},
     {},
     "Caminho.dir",
     {},
     "{db}",
     {},
     "pondrelay",
     false,
     {},
     "pondrelay",
     {}},
    {"alias_server_name_keeps_its_blanks",
     "[Calmiro]\nSERVER NAME= {db}\n",
     {},
     {},
     {},
     "Caminho.dir",
     {},
     " {db}",
     "SYSDBA",
     "pondrelay",
     false,
     "SYSDBA",
     "pondrelay",
     {}},
    {"alias_without_server_name_takes_the_folder_before_the_alias_name",
     "[Calmiro]\nSERVER PATH={data}/Calmiro/\n",
     {},
     {},
     {},
     "Caminho.dir",
     {},
     "{db}",
     "SYSDBA",
     "pondrelay",
     false,
     "SYSDBA",
     "pondrelay",
     {}},
    {"alias_with_blank_server_name_gives_the_bare_file_name",
     "[Calmiro]\nSERVER NAME=   \nUSER NAME=calmiro\n",
     {},
     {},
     {},
     "Caminho.dir",
     {},
     "Calmiro.gdb",
     "SYSDBA",
     "pondrelay",
     false,
     "SYSDBA",
     "pondrelay",
     ""},
    {"alias_not_defined",
     "[Outro]\nSERVER NAME={db}\n",
     {},
     {},
     {},
     "Caminho.dir",
     {},
     {},
     {},
     {},
     false,
     "SYSDBA",
     "pondrelay",
     "Unknown database alias: Calmiro"},
    {"alias_without_lines",
     "[Calmiro]\n",
     {},
     {},
     {},
     "Caminho.dir",
     {},
     {},
     {},
     {},
     false,
     "SYSDBA",
     "pondrelay",
     "List index out of bounds (0)"},
    {"no_alias_registry",
     {},
     {},
     {},
     {},
     "Caminho.dir",
     {},
     {},
     {},
     {},
     false,
     "SYSDBA",
     "pondrelay",
     "Cannot read the alias registry"},
};

// Fixture that builds the test database once for the whole suite; each case only adds its own
// settings folders.
class SettingsPrecedence : public ::testing::TestWithParam<SettingsCase> {
protected:
    static void SetUpTestSuite() {
        // Created here and deleted in TearDownTestSuite, so the folder and database exist for the
        // suite's run.
        s_dir = new testsupport::TempDir();
        std::filesystem::create_directory(*s_dir / "data");
        (void)testsupport::CreateShopDatabase((*s_dir / "data" / "Calmiro.gdb").string());
    }
    static void TearDownTestSuite() {
        delete s_dir;
        s_dir = nullptr;
    }
    static testsupport::TempDir* s_dir;
};

testsupport::TempDir* SettingsPrecedence::s_dir = nullptr;

// A present expectation is compared after expanding its placeholders. nullopt requires the entry
// to be absent, and the failure message then shows the value found.
void expectEntry(const common::ParamList& params, const char* name, const std::optional<std::string>& expected,
                 const std::string& data) {
    if (expected)
        EXPECT_EQ(params.value(name), expand(*expected, data)) << name;
    else
        EXPECT_FALSE(params.contains(name)) << name << " is " << params.value(name);
}

TEST_P(SettingsPrecedence, FillsTheConnection) {
    const SettingsCase& c = GetParam();
    // Expanded into every case text, so placeholders point at the suite's shared database folder.
    const std::string data = (s_dir->path() / "data").string();
    // Settings folders of this case only; the database is shared by the suite.
    const testsupport::TempDir local;
    const std::filesystem::path program = local / "program";
    const std::filesystem::path current = local / "current";
    std::filesystem::create_directory(program);
    std::filesystem::create_directory(current);
    // A nullopt text writes nothing, so that file is absent for the case. Binary mode keeps CR LF
    // and byte order marks exactly as in the case text.
    const auto write = [&data](const std::filesystem::path& file, const std::optional<std::string>& text) {
        if (text) std::ofstream(file, std::ios::binary) << expand(*text, data);
    };
    write(program / "aliases.conf", c.registry);
    write(program / "Calmiro.ini", c.credentials);
    write(program / "caminho.ini", c.connection);
    // Only the server path file goes into the current folder, under the case's spelling of its
    // name.
    write(current / c.serverPathName, c.serverPath);
    // Written under the exact name, but in the program folder, where the phase is expected not to
    // look.
    write(program / "Caminho.dir", c.serverPathBesideProgram);

    // The program folder and the current folder are passed separately, which lets cases tell the
    // two places apart.
    DatabaseComponents components(program, current);
    // Called before the try block, so an unreadable credentials file surfaces as an ordinary
    // exception and is not recorded as a phase failure; a later test checks that.
    database::ReadStoredCredentials(components.aliasDatabase(), components.programDirectory());
    std::optional<std::string> failure;
    try {
        // Only DatabasePhaseError is caught here; any other exception fails the test.
        database::RunDatabasePhase(components);
    } catch (const database::DatabasePhaseError& error) {
        failure = error.what();
    }

    if (c.error) {
        ASSERT_TRUE(failure) << "the phase did not fail";
        // The expected text only has to appear somewhere within the reason.
        EXPECT_NE(failure->find(*c.error), std::string::npos) << *failure;
    } else {
        // GoogleTest evaluates the streamed message only when the check fails, so *failure is read
        // only when a failure was caught.
        EXPECT_FALSE(failure) << *failure;
        EXPECT_TRUE(components.loadingConnection().isOpen());
    }
    // On failure, the loading connection's entries are checked only when the case names an
    // expected path.
    if (!c.error || c.database) {
        expectEntry(components.loadingConnection().params(), "DataBase", c.database, data);
        expectEntry(components.loadingConnection().params(), "User_Name", c.user, data);
        expectEntry(components.loadingConnection().params(), "Password", c.password, data);
    }
    // The alias database is checked in every case, failing ones included.
    EXPECT_EQ(components.aliasDatabase().isOpen(), c.dbCalmiroOpen);
    expectEntry(components.aliasDatabase().params(), "USER NAME", c.dbCalmiroUser, data);
    expectEntry(components.aliasDatabase().params(), "PASSWORD", c.dbCalmiroPassword, data);
}

INSTANTIATE_TEST_SUITE_P(Cases, SettingsPrecedence, ::testing::ValuesIn(kSettingsCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ReadStoredCredentials, AnUnreadableCredentialsFileIsAnErrorOfItsOwn) {
    testsupport::TempDir dir;
    // A directory named as the credentials file cannot be opened, so reading the credentials must
    // throw.
    std::filesystem::create_directory(dir / "Calmiro.ini");
    DatabaseComponents components(dir.path(), dir.path());
    try {
        database::ReadStoredCredentials(components.aliasDatabase(), dir.path());
        FAIL() << "no error";
    } catch (const database::DatabasePhaseError&) {
        FAIL() << "not an error of the database phase";
    } catch (const std::runtime_error& error) {
        // rfind at position 0 checks only the prefix; the path and reason after it may be
        // anything.
        EXPECT_EQ(std::string(error.what()).rfind("Cannot open file \"", 0), 0u) << error.what();
    }
}

TEST(ServerPathFile, AnUnreadableFileFailsThePhaseWithItsReason) {
    testsupport::TempDir dir;
    dir.write("aliases.conf", "[Calmiro]\nSERVER NAME=/nonexistent.gdb\n");
    // Both folders are the same here, so this directory stands where the phase looks for the
    // server path file.
    std::filesystem::create_directory(dir / "Caminho.dir");
    DatabaseComponents components(dir.path(), dir.path());
    try {
        database::RunDatabasePhase(components);
        FAIL() << "no error";
    } catch (const database::DatabasePhaseError& error) {
        // The reason is the file's read error, not a failure to open the nonexistent alias path.
        EXPECT_EQ(std::string(error.what()), "I/O error 21");
    }
}

struct ExtractCase {
    const char* name;
    const char* registry;
    // One-based position in the alias's first line where the search starts; 13 is just past the 12
    // characters of "SERVER NAME=".
    int start;
    const char* expected;
};

void PrintTo(const ExtractCase& c, std::ostream* out) {
    *out << c.name;
}

class ExtractAliasDirectory : public ::testing::TestWithParam<ExtractCase> {};

TEST_P(ExtractAliasDirectory, TakesTheFolderBeforeTheAliasName) {
    testsupport::TempDir dir;
    const database::AliasRegistry registry(dir.write("aliases.conf", GetParam().registry));
    EXPECT_EQ(database::ExtractAliasDirectory(registry, "Calmiro", GetParam().start), GetParam().expected);
}

// The result is the text from the start position up to the alias name, matched in any case, then
// trimmed. With start 13, a server name of /srv/dados/ followed by the alias name gives
// /srv/dados/. If the first line lacks the name, its trimmed rest is returned only when a later
// line holds the name; otherwise the result is empty.
const ExtractCase kExtractCases[] = {
    {"path_before_the_alias_name", "[Calmiro]\nSERVER NAME=/srv/dados/Calmiro.fdb\n", 13, "/srv/dados/"},
    {"alias_name_in_any_case", "[Calmiro]\nSERVER NAME=/srv/CALMIRO/loja.fdb\n", 13, "/srv/"},
    {"alias_name_absent", "[Calmiro]\nSERVER NAME=/srv/loja.fdb\n", 13, ""},
    {"alias_name_only_in_a_later_line_gives_the_rest", "[Calmiro]\nSERVER NAME=/srv/loja.fdb  \nPATH=/calmiro\n", 13,
     "/srv/loja.fdb"},
    {"blank_server_name", "[Calmiro]\nSERVER NAME=   \nUSER NAME=calmiro\n", 13, ""},
    {"first_line_shorter_than_the_start", "[Calmiro]\nA=1\nB=Calmiro\n", 13, ""},
    {"blanks_trimmed", "[Calmiro]\nSERVER NAME=  /srv/ Calmiro\n", 13, "/srv/"},
    {"other_start_position", "[Calmiro]\nX=/a/Calmiro\n", 3, "/a/"},
};

INSTANTIATE_TEST_SUITE_P(Cases, ExtractAliasDirectory, ::testing::ValuesIn(kExtractCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AliasRegistry, KeepsTheAliasLinesInOrderAsWritten) {
    testsupport::TempDir dir;
    const database::AliasRegistry registry(
        dir.write("aliases.conf",
                  "; shop aliases\n[Outro]\nSERVER NAME=/x\n[calmiro]\r\nSERVER NAME= /srv/a.fdb \r\n\n"
                  "# note\nUSER NAME=SYSDBA\n[Calmiro]\nSERVER NAME=/srv/b.fdb\nSQLDIALECT=1\n"));
    const std::vector<std::string> expected{"SERVER NAME=/srv/b.fdb", "SQLDIALECT=1"};
    // The later header of the same name in another case replaces the earlier section entirely, so
    // only its two lines remain, in file order.
    EXPECT_EQ(registry.params("CALMIRO").lines(), expected);
    // Section and key lookups both ignore case.
    EXPECT_EQ(registry.params("outro").value("server name"), "/x");
}

}  // namespace
