#pragma once

#include <filesystem>
#include <string>

namespace testsupport {

// A shop database for a suite of tests with a real pelnor-serverd: `products` generated demo products
// (seed 7), then the statements of rowsSql (isql, dialect 1). Empty, or why it could not be made.
[[nodiscard]] std::string MakeShopDatabase(const std::filesystem::path& db, int products, const std::string& rowsSql);

// One service's home: its own copy of the suite's database (the embedded engine keeps a database for one
// process), caminho.ini naming it, qx730pel.ini on a free terminal port; pelnor.ini is the test's.
struct ServiceHome {
    std::filesystem::path dir;
    int terminalPort = 0;
    int consolePort = 0;  // free, for the test's pelnor.ini
};
[[nodiscard]] ServiceHome MakeServiceHome(const std::filesystem::path& dir, const std::filesystem::path& db);

}  // namespace testsupport
