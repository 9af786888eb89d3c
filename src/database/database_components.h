#pragma once

#include <filesystem>

#include "database/alias_database.h"
#include "database/alias_registry.h"
#include "database/sql_connection.h"

namespace database {

// The two database connections (the alias database and the loading connection) with their design-time
// lists, and where their settings come from: the program's directory (settings files, alias registry)
// and the current one.
class DatabaseComponents final {
public:
    DatabaseComponents(std::filesystem::path programDirectory, std::filesystem::path currentDirectory);
    DatabaseComponents(const DatabaseComponents&) = delete;
    DatabaseComponents& operator=(const DatabaseComponents&) = delete;

    [[nodiscard]] AliasRegistry& aliasRegistry() { return m_registry; }
    [[nodiscard]] AliasDatabase& aliasDatabase() { return m_aliasDatabase; }
    [[nodiscard]] SqlConnection& loadingConnection() { return m_loadingConnection; }
    [[nodiscard]] const std::filesystem::path& programDirectory() const { return m_programDirectory; }
    [[nodiscard]] const std::filesystem::path& currentDirectory() const { return m_currentDirectory; }

private:
    std::filesystem::path m_programDirectory;
    std::filesystem::path m_currentDirectory;
    AliasRegistry m_registry;
    AliasDatabase m_aliasDatabase;
    SqlConnection m_loadingConnection;
};

}  // namespace database
