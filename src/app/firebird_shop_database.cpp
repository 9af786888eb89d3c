#include "app/firebird_shop_database.h"

#include "catalogue/price_changes.h"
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

terminal::PatchResult FirebirdShopDatabase::patchPriceTable(const catalogue::PriceTable& current,
                                                            catalogue::PriceTable& table,
                                                            catalogue::ProgressReporter& progress) {
    terminal::PatchResult result;
    // A database without the change log: the whole table, as always, and nothing to say about it.
    if (!current.changePosition()) return result;
    try {
        const catalogue::PatchOutcome outcome =
            catalogue::PatchPriceTable(current, table, m_components.loadingConnection(), progress);
        result.patched = outcome.patched;
        result.wholeLoadReason = outcome.wholeLoadReason;
        result.changedCodes = outcome.changedCodes;
    } catch (const database::DbError& error) {
        if (progress.cancelled()) throw;
        result.wholeLoadReason = "applying the changes failed (" + error.engineMessage() + ")";
        return result;
    }
    if (result.patched) {
        m_lastRows = int64_t(table.dataRows().size());
        trimChangeLog(table, result.warning);
    }
    return result;
}

void FirebirdShopDatabase::trimChangeLog(const catalogue::PriceTable& table, std::string& note) {
    const auto now = std::chrono::steady_clock::now();
    if (m_keepChanges.count() <= 0 || !table.changePosition()) return;
    if (m_lastTrim && now - *m_lastTrim < std::chrono::hours(1)) return;
    m_lastTrim = now;
    try {
        catalogue::TrimChangeLog(m_components.loadingConnection(), m_keepChanges);
    } catch (const database::DbError& error) {
        note = "its old lines could not be deleted (" + error.engineMessage() + ")";
    }
}

// The engine may spend seconds on the query's sort before the first row, where the load's own checks
// between rows cannot see that it should stop. The load may be reconnecting meanwhile: the attachment
// keeps its handle from being released under the cancel.
void FirebirdShopDatabase::cancelLoad() {
    m_components.loadingConnection().attachment().cancelRunningStatement();
}

}  // namespace app
