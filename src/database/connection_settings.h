#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace database {

class AliasDatabase;
class AliasRegistry;
class DatabaseComponents;
class SqlConnection;

inline constexpr std::string_view kCredentialsFileName = "Calmiro.ini";
inline constexpr std::string_view kConnectionFileName = "caminho.ini";
inline constexpr std::string_view kServerPathFileName = "Caminho.dir";

// The database phase failed; what() is the reason alone (the engine's own message where there is
// one). Whoever tells the operator words the message around it.
class DatabasePhaseError final : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Sets "USER NAME" and "PASSWORD" from the decoded values of Calmiro.ini in the program's directory
// where they are not blank. Throws std::runtime_error when the file exists but cannot be read.
void ReadStoredCredentials(AliasDatabase& database, const std::filesystem::path& programDirectory);

// Caminho.dir in the given directory, its name matched without regard to letter case (an exact
// "Caminho.dir" first, else the first match in name order); nullopt when there is none.
[[nodiscard]] std::optional<std::filesystem::path> FindServerPathFile(const std::filesystem::path& directory);
// The text before the first line end. Throws std::runtime_error ("File not found", "File access denied",
// "I/O error N") when the file cannot be opened or read.
[[nodiscard]] std::string ReadFirstLine(const std::filesystem::path& file);

// When Caminho.dir lies in the current directory: its first line becomes "Server Name" and the database
// opens. Otherwise the database stays closed.
void RunServerPathFileStep(AliasDatabase& database, const std::filesystem::path& currentDirectory);

// Fills the SQL connection from caminho.ini in the program's directory, or else from the database
// component and the alias, and opens it.
void ConfigureConnection(SqlConnection& connection, AliasDatabase& database, const AliasRegistry& registry,
                         const std::filesystem::path& programDirectory);

void CopyDatabaseParams(SqlConnection& connection, const AliasDatabase& database, const AliasRegistry& registry);

// The part of the alias's first line from position start (counted from 1) up to where the alias name
// occurs, trimmed. Throws "List index out of bounds (0)" for an alias without lines.
[[nodiscard]] std::string ExtractAliasDirectory(const AliasRegistry& registry, std::string_view alias, int start);

// The server path file step, then ConfigureConnection; any failure becomes DatabasePhaseError.
void RunDatabasePhase(DatabaseComponents& components);

}  // namespace database
