#include "database/database_components.h"

namespace database {

// Members are built in declaration order, so m_programDirectory already holds the moved-in path
// when the registry path is built from it, and m_registry exists before m_aliasDatabase refers to
// it.
DatabaseComponents::DatabaseComponents(std::filesystem::path programDirectory, std::filesystem::path currentDirectory)
    : m_programDirectory(std::move(programDirectory)),
      m_currentDirectory(std::move(currentDirectory)),
      m_registry(m_programDirectory / AliasRegistry::kFileName),
      m_aliasDatabase(m_registry, "Calmiro", AliasDatabase::designTimeParams()),
      m_loadingConnection(SqlConnection::designTimeParams()) {}

}  // namespace database
