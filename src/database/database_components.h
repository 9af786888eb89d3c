#pragma once

#include <filesystem>

#include "database/alias_database.h"
#include "database/alias_registry.h"
#include "database/sql_connection.h"

namespace database {

// The two database components of the main window with their design-time lists, and where their
// settings come from: the program's directory (settings files, alias registry) and the current one.
class DatabaseComponents final {
public:
    DatabaseComponents(std::filesystem::path programDirectory, std::filesystem::path currentDirectory);
    DatabaseComponents(const DatabaseComponents&) = delete;
    DatabaseComponents& operator=(const DatabaseComponents&) = delete;

    [[nodiscard]] AliasRegistry& aliasRegistry() { return m_registry; }
    [[nodiscard]] AliasDatabase& dbCalmiro() { return m_dbCalmiro; }
    [[nodiscard]] SqlConnection& conexao() { return m_conexao; }
    [[nodiscard]] const std::filesystem::path& programDirectory() const { return m_programDirectory; }
    [[nodiscard]] const std::filesystem::path& currentDirectory() const { return m_currentDirectory; }

private:
    std::filesystem::path m_programDirectory;
    std::filesystem::path m_currentDirectory;
    AliasRegistry m_registry;
    AliasDatabase m_dbCalmiro;
    SqlConnection m_conexao;
};

}  // namespace database
