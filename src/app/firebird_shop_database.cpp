#include "app/firebird_shop_database.h"

#include <stdexcept>

#include "catalogue/price_table.h"
#include "catalogue/price_table_loader.h"
#include "database/connection_settings.h"

namespace app {

FirebirdShopDatabase::FirebirdShopDatabase(std::filesystem::path programDirectory,
                                           std::filesystem::path currentDirectory)
    : m_components(std::move(programDirectory), std::move(currentDirectory)) {}

void FirebirdShopDatabase::readStoredCredentials() {
    database::ReadStoredCredentials(m_components.dbCalmiro(), m_components.programDirectory());
}

void FirebirdShopDatabase::open() {
    try {
        database::RunDatabasePhase(m_components);
    } catch (const database::DatabasePhaseError& error) {
        // The core words the dialog; it needs the reason alone.
        throw std::runtime_error(error.reason());
    }
}

void FirebirdShopDatabase::loadPriceTable(catalogue::PriceTable& table, catalogue::ProgressReporter& progress) {
    catalogue::LoadPriceTable(table, m_components.conexao(), progress, m_lastRows);
    m_lastRows = int64_t(table.dataRows().size());
}

}  // namespace app
