/*
 * Carries out the startup database phase. RunDatabasePhase looks for a server path file in the
 * current directory; if one is there, its first line becomes the alias database's "Server Name"
 * and the database opens. It then fills the loading SQL connection from a settings file in the
 * program directory, or else from the alias database and the alias registry, and opens it. Any
 * DbError or other std::exception comes out as DatabasePhaseError carrying only its message.
 * ReadStoredCredentials is a separate step that writes decoded credentials into the alias
 * database's list.
 */
#include "database/connection_settings.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <vector>

#include "common/credential.h"
#include "common/ini_file.h"
#include "common/param_list.h"
#include "common/text.h"
#include "database/alias_database.h"
#include "database/alias_registry.h"
#include "database/database_components.h"
#include "database/db_error.h"
#include "database/sql_connection.h"

namespace database {
namespace fs = std::filesystem;

// Where the value starts in the alias's first line, "SERVER NAME=...", counted from 1.
constexpr int kAfterServerNameKey = int(std::string_view("SERVER NAME=").size()) + 1;

void ReadStoredCredentials(AliasDatabase& database, const fs::path& programDirectory) {
    // The database is closed before its list changes and is left closed here.
    database.close();
    const common::IniFile ini = common::IniFile::load(programDirectory / kCredentialsFileName);
    const std::string user = ini.value("Conexao", "Usuario");
    const std::string password = ini.value("Conexao", "Senha");
    // Blankness is tested on the trimmed text, but the untrimmed value is decoded; a blank value
    // leaves the existing entry untouched.
    if (!common::TrimBlanks(user).empty()) database.params().setValue("USER NAME", common::DecodeCredential(user));
    if (!common::TrimBlanks(password).empty())
        database.params().setValue("PASSWORD", common::DecodeCredential(password));
}

std::optional<fs::path> FindServerPathFile(const fs::path& directory) {
    std::error_code error;
    // The error_code overloads keep a missing or unreadable directory from throwing: exists then
    // reports false and the loop below ends at once.
    if (fs::exists(directory / kServerPathFileName, error)) return directory / kServerPathFileName;
    std::vector<fs::path> matches;
    for (fs::directory_iterator it(directory, error), end; !error && it != end; it.increment(error))
        if (common::EqualsIgnoringCase(it->path().filename().string(), kServerPathFileName))
            matches.push_back(it->path());
    if (matches.empty()) return std::nullopt;
    // The smallest path wins, so "CAMINHO.DIR" comes before "caminho.dir".
    return *std::min_element(matches.begin(), matches.end());
}

std::string ReadFirstLine(const fs::path& file) {
    const auto fail = [](int error) -> std::runtime_error {
        switch (error) {
            case ENOENT:
                return std::runtime_error("File not found");
            case EACCES:
            case EPERM:
                return std::runtime_error("File access denied");
            default:
                return std::runtime_error("I/O error " + std::to_string(error));
        }
    };
    // Binary mode keeps "\r\n" untranslated, and the loop stops at either character, so neither
    // line end reaches the result. An empty file gives "".
    std::FILE* stream = std::fopen(file.c_str(), "rb");
    if (stream == nullptr) throw fail(errno);
    std::string line;
    int c;
    while ((c = std::fgetc(stream)) != EOF && c != '\n' && c != '\r') line.push_back(static_cast<char>(c));
    const bool failed = std::ferror(stream) != 0;
    // errno is captured before fclose can change it.
    const int error = errno;
    std::fclose(stream);
    if (failed) throw fail(error);
    return line;
}

void RunServerPathFileStep(AliasDatabase& database, const fs::path& currentDirectory) {
    const std::optional<fs::path> file = FindServerPathFile(currentDirectory);
    // Without the file, nothing here closes or opens the database.
    if (!file) return;
    const std::string line = ReadFirstLine(*file);
    // The file is read before closing, so a read failure leaves the database as it was.
    database.close();
    database.params().setValue("Server Name", line);
    database.open();
}

void ConfigureConnection(SqlConnection& connection, AliasDatabase& database, const AliasRegistry& registry,
                         const fs::path& programDirectory) {
    const fs::path file = programDirectory / kConnectionFileName;
    // The connection is closed before its list changes, whichever source fills it.
    connection.close();
    if (fs::exists(file)) {
        const common::IniFile ini = common::IniFile::load(file);
        connection.params().setValue("DataBase", ini.value("DATABASEESTOQUE", "CAMINHO"));
        connection.params().setValue("User_Name", ini.value("DATABASEESTOQUE", "USUARIO"));
        connection.params().setValue("Password", ini.value("DATABASEESTOQUE", "SENHA"));
    } else {
        CopyDatabaseParams(connection, database, registry);
    }
    connection.open();
}

void CopyDatabaseParams(SqlConnection& connection, const AliasDatabase& database, const AliasRegistry& registry) {
    std::string server = database.params().value("SERVER NAME");
    const std::string user = database.params().value("USER NAME");
    const std::string password = database.params().value("PASSWORD");
    // The server falls back in order: the database's own entry, then the registry's entry for the
    // alias, then the directory taken from the alias's first line plus a fixed file name. User and
    // password always come from the database component.
    if (common::TrimBlanks(server).empty()) server = registry.params(database.aliasName()).value("SERVER NAME");
    if (common::TrimBlanks(server).empty())
        server = ExtractAliasDirectory(registry, database.aliasName(), kAfterServerNameKey) + "Calmiro.gdb";
    connection.params().setValue("DataBase", server);
    connection.params().setValue("User_Name", user);
    connection.params().setValue("Password", password);
}

std::string ExtractAliasDirectory(const AliasRegistry& registry, std::string_view alias, int start) {
    const common::ParamList params = registry.params(alias);
    std::string joined;
    for (const std::string& line : params.lines()) joined.append(line).append("\r\n");
    // position is the 1-based place of the alias name in the upper-cased lines, or 0 when absent.
    // For alias "SHOP" and first line "SERVER NAME=C:\DB\SHOP\x.gdb", found is 18, so position is
    // 19, count is 19 - 13 = 6, and the piece is "C:\DB\".
    const size_t found = common::UpperAscii(joined).find(common::UpperAscii(alias));
    const long position = found == std::string::npos ? 0 : static_cast<long>(found) + 1;
    if (params.lines().empty()) throw std::out_of_range("List index out of bounds (0)");
    const std::string& first = params.lines().front();
    const long count = position - start;
    // An alias not found, one found at or before start, or a start past the first line's end all
    // give an empty string.
    if (count <= 0 || start < 1 || static_cast<size_t>(start) > first.size()) return {};
    const std::string_view piece =
        std::string_view(first).substr(static_cast<size_t>(start - 1), static_cast<size_t>(count));
    return std::string(common::TrimBlanks(piece));
}

void RunDatabasePhase(DatabaseComponents& components) {
    try {
        RunServerPathFileStep(components.aliasDatabase(), components.currentDirectory());
        ConfigureConnection(components.loadingConnection(), components.aliasDatabase(), components.aliasRegistry(),
                            components.programDirectory());
    } catch (const DbError& error) {
        // The dialog shows the engine's own message; what we were doing stays out of it.
        throw DatabasePhaseError(error.engineMessage());
    } catch (const std::exception& error) {
        // Other failures, such as the file errors of ReadFirstLine, pass their what() text
        // unchanged.
        throw DatabasePhaseError(error.what());
    }
}

}  // namespace database
