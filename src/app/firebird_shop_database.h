#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "database/database_components.h"
#include "terminal/shop_database.h"

namespace app {

// The shop's Firebird database as the service core sees it: the two components, their settings
// files in the program's directory, and the connection that every load runs on.
class FirebirdShopDatabase final : public terminal::ShopDatabase {
public:
    FirebirdShopDatabase(std::filesystem::path programDirectory, std::filesystem::path currentDirectory);

    void readStoredCredentials() override;
    void open() override;
    // A load that fails because the server went away (restarted, stopped) opens the connection anew and
    // loads once more; it stays failed while the server is still gone.
    void loadPriceTable(catalogue::PriceTable& table, catalogue::ProgressReporter& progress) override;
    // Any failure of the patch itself (a server gone, say) is a reason to read the whole table, whose load
    // reconnects where needed.
    terminal::PatchResult patchPriceTable(const catalogue::PriceTable& current, catalogue::PriceTable& table,
                                          catalogue::ProgressReporter& progress) override;
    void cancelLoad() override;
    // How long the change log keeps its lines; this service deletes older ones now and then. 0: never.
    void keepChangesFor(std::chrono::hours keep) { m_keepChanges = keep; }

    // Where the loads read and with which login, as open() found them; valid after open(). A copy of its
    // own: a load that reconnects rewrites the connection's options on the loading thread meanwhile.
    [[nodiscard]] const database::ConnectionOptions& loadingConnection() const { return m_openedWith; }
    // The connection the loads run on, for a question of another kind (the settings check); after open().
    [[nodiscard]] database::SqlConnection& connection() { return m_components.loadingConnection(); }

private:
    database::DatabaseComponents m_components;
    database::ConnectionOptions m_openedWith;
    int64_t m_lastRows = 0;  // the next load's progress estimate
    std::chrono::hours m_keepChanges{24 * 7};
    std::optional<std::chrono::steady_clock::time_point> m_lastTrim;
    // After a load or a patch, at most once an hour: the log's old lines go. A failure is only said.
    void trimChangeLog(const catalogue::PriceTable& table, std::string& note);
};

}  // namespace app
