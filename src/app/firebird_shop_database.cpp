#include "app/firebird_shop_database.h"

#include "catalogue/price_table.h"
#include "catalogue/price_table_loader.h"
#include "database/connection_settings.h"
#include "database/db_error.h"

namespace app {

FirebirdShopDatabase::FirebirdShopDatabase(std::filesystem::path programDirectory,
                                           std::filesystem::path currentDirectory)
    : m_components(std::move(programDirectory), std::move(currentDirectory)) {}

void FirebirdShopDatabase::readStoredCredentials() {
    database::ReadStoredCredentials(m_components.aliasDatabase(), m_components.programDirectory());
}

void FirebirdShopDatabase::open() {
    database::RunDatabasePhase(m_components);
    m_openedWith = m_components.loadingConnection().options();
}

void FirebirdShopDatabase::loadPriceTable(catalogue::PriceTable& table, catalogue::ProgressReporter& progress) {
    database::SqlConnection& connection = m_components.loadingConnection();
    const auto load = [&] {
        catalogue::LoadPriceTable(table, connection, progress, m_lastRows);
        m_lastRows = int64_t(table.dataRows().size());
    };
    try {
        load();
        return;
    } catch (const database::DbError&) {
        if (progress.cancelled()) throw;
        std::string failure;
        if (connection.attachment().ping(failure)) throw;  // the connection works: the failure is the load's own
    }
    connection.close();
    connection.open();
    load();
}

// The engine may spend seconds on the query's sort before the first row, where the load's own checks
// between rows cannot see that it should stop. The load may be reconnecting meanwhile: the attachment
// keeps its handle from being released under the cancel.
void FirebirdShopDatabase::cancelLoad() {
    m_components.loadingConnection().attachment().cancelRunningStatement();
}

}  // namespace app
