/*
 * Builds the files that tests with a real server need. MakeShopDatabase first generates a demo
 * database, then runs the caller's SQL on it through isql-fb, and returns the reason on the first
 * failure. MakeServiceHome then gives one service its own folder, with a copy of that database and
 * two settings files that point at the copy and at a fresh terminal port.
 */
#include "service_home.h"

#include <fstream>

#include "child_process.h"

namespace testsupport {

std::string MakeShopDatabase(const std::filesystem::path& db, int products, const std::string& rowsSql) {
    const auto created = Run(PELNOR_DEMODB, {db.string(), "--products", std::to_string(products), "--seed", "7"});
    if (created.status != 0) return "pelnor-demodb failed: " + created.errors;
    const auto script = db.parent_path() / (db.stem().string() + "-rows.sql");
    // The temporary stream is closed at the end of this statement, so the script is complete
    // before isql-fb reads it. It sits beside db and is named from its stem, e.g. shop.fdb gives
    // shop-rows.sql.
    std::ofstream(script) << "connect '" << db.string() << "' user 'SYSDBA';\n" << rowsSql;
    const auto filled = Run("/usr/bin/isql-fb", {"-q", "-sqldialect", "1", "-i", script.string()});
    // Anything on stderr counts as failure even when isql-fb exits with status 0.
    if (filled.status != 0 || !filled.errors.empty()) return "isql-fb failed: " + filled.output + filled.errors;
    return {};
}

ServiceHome MakeServiceHome(const std::filesystem::path& dir, const std::filesystem::path& db) {
    // consolePort is written into no file here; it is left for the test's own pelnor.ini.
    ServiceHome home{dir, FreeLoopbackPort(), FreeLoopbackPort()};
    std::filesystem::create_directories(dir);
    // copy_file with default options reports an error if shop.fdb already exists, so dir must not
    // hold one yet.
    std::filesystem::copy_file(db, dir / "shop.fdb");
    std::ofstream(dir / "caminho.ini") << "[DATABASEESTOQUE]\nCAMINHO=" << (dir / "shop.fdb").string()
                                       << "\nUSUARIO=SYSDBA\nSENHA=x\n";
    std::ofstream(dir / "qx730pel.ini") << "[SERVER]\nPort=" << home.terminalPort << "\nBindAddress=127.0.0.1\n";
    return home;
}

}  // namespace testsupport
