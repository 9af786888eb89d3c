#pragma once

#include <cstdint>
#include <filesystem>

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
    void cancelLoad() override;

    // Where the loads read and with which login, as open() found them; valid after open(). A copy of its
    // own: a load that reconnects rewrites the connection's options on the loading thread meanwhile.
    [[nodiscard]] const database::ConnectionOptions& loadingConnection() const { return m_openedWith; }
    // The connection the loads run on, for a question of another kind (the settings check); after open().
    [[nodiscard]] database::SqlConnection& connection() { return m_components.loadingConnection(); }

private:
    database::DatabaseComponents m_components;
    database::ConnectionOptions m_openedWith;
    int64_t m_lastRows = 0;  // the next load's progress estimate
};

}  // namespace app
