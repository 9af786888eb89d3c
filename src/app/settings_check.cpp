/*
 * Runs the settings check: each settings file is read through the same readers the service uses
 * and every value is printed with the line that set it; then the database, the console and the
 * terminal server are tried for real. Findings is the single sink: every step prints through it,
 * each problem is counted, and end prints the total and turns the count into the exit status. The
 * file steps come first and the live checks last, and they are independent: a failure in one is
 * recorded and the next still runs.
 */
#include "app/settings_check.h"

#include <QDateTime>
#include <QHostAddress>
#include <QTcpServer>
#include <cstdio>
#include <exception>
#include <utility>
#include <vector>

#include "app/auto_reload.h"
#include "app/firebird_shop_database.h"
#include "catalogue/price_changes.h"
#include "catalogue/price_table_loader.h"
#include "common/ini_file.h"
#include "common/pelnor_ini.h"
#include "common/profile_reader.h"
#include "database/alias_registry.h"
#include "database/connection_settings.h"
#include "database/db_error.h"
#include "database/event_listener.h"
#include "database/event_triggers.h"
#include "database/transaction.h"
#include "status/authenticator.h"
#include "status/status_settings.h"
#include "status/tls_identity.h"
#include "terminal/language.h"
#include "terminal/qx_library.h"
#include "termlib/library_settings.h"

namespace app {
namespace {

namespace fs = std::filesystem;

// What the check found, as it finds it: the values, what is fine and what is not.
class Findings final {
public:
    explicit Findings(std::string program) : m_program(std::move(program)) {}

    // A missing file is only noted, never counted, since the readers then use defaults; the
    // error_code makes exists return false instead of throwing when the path cannot be examined.
    void file(const fs::path& path) {
        std::error_code missing;
        const bool exists = fs::exists(path, missing);
        std::printf("%s%s\n", path.c_str(), exists ? "" : " (no such file: every value its default)");
    }
    // line 0: the value is the default, no line gave it.
    void value(const char* section, const char* key, const std::string& shown, int line) {
        const std::string where = line > 0 ? "line " + std::to_string(line) : "default";
        std::printf("  [%s] %s=%s  (%s)\n", section, key, shown.c_str(), where.c_str());
    }
    void note(const std::string& text) { std::printf("  %s\n", text.c_str()); }
    void ok(const std::string& text) { std::printf("ok: %s\n", text.c_str()); }
    void warning(const std::string& text) { std::printf("warning: %s\n", text.c_str()); }
    // Only problems count toward the exit status; ok, warning and note print without changing it.
    void problem(const std::string& text) {
        std::printf("problem: %s\n", text.c_str());
        ++m_problems;
    }
    void problems(const std::vector<std::string>& texts) {
        for (const std::string& text : texts) problem(text);
    }

    // Flushes so that the report is written before the program exits; a count of 1 prints "1
    // problem", a count of 3 prints "3 problems".
    [[nodiscard]] int end() const {
        if (m_problems == 0) {
            std::printf("%s --check: no problems\n", m_program.c_str());
        } else {
            std::printf("%s --check: %d problem%s\n", m_program.c_str(), m_problems, m_problems == 1 ? "" : "s");
        }
        std::fflush(stdout);
        return m_problems == 0 ? 0 : 1;
    }

private:
    std::string m_program;
    int m_problems = 0;
};

// Every non-empty secret prints as the same eight stars, whatever its length; an empty one prints
// empty, so an unset password or token still shows as unset.
std::string Masked(const std::string& secret) {
    return secret.empty() ? "" : "********";
}

// Prints milliseconds as seconds with trailing zeros trimmed: 3000 gives "3", 2500 gives "2.5" and
// 1050 gives "1.05".
std::string Seconds(std::chrono::milliseconds duration) {
    std::string text = std::to_string(duration.count() / 1000);
    if (const auto thousandths = duration.count() % 1000; thousandths != 0) {
        // Adding 1000 and dropping the first digit pads the fraction to three digits: 50 becomes
        // 1050, then "050".
        std::string fraction = std::to_string(1000 + thousandths).substr(1);
        // The fraction is nonzero here, so a non-zero digit always exists to stop at: "050"
        // becomes "05", "500" becomes "5".
        fraction.erase(fraction.find_last_not_of('0') + 1);
        text += "." + fraction;
    }
    return text;
}

void CheckTerminalServerSettings(Findings& findings, const fs::path& programDir) {
    const fs::path file = programDir / termlib::kLibrarySettingsFile;
    findings.file(file);
    const termlib::LibrarySettings read = termlib::ReadLibrarySettings(file);
    // Line numbers come from the reader's map of keys; a key absent from the file gives 0, shown
    // as the default.
    const auto line = [&](const char* key) {
        const auto found = read.lines.find(key);
        return found == read.lines.end() ? 0 : found->second;
    };
    const termlib::ServerConfig& config = read.config;
    findings.value("SERVER", "Port", std::to_string(config.port), line("Port"));
    // An empty bind address is shown as all interfaces rather than as an empty value.
    findings.value("SERVER", "BindAddress", config.bindAddress.empty() ? "(all interfaces)" : config.bindAddress,
                   line("BindAddress"));
    findings.value("SERVER", "IdleTimeout", Seconds(config.idleTimeout), line("IdleTimeout"));
    findings.value("SERVER", "MaxTerminals", std::to_string(config.maxTerminals), line("MaxTerminals"));
    findings.problems(read.problems);
}

void CheckTexts(Findings& findings, const fs::path& programDir) {
    const fs::path file = programDir / terminal::kTextsSettingsFile;
    findings.file(file);
    findings.value("GENERAL", "currency", terminal::LoadCurrency(programDir),
                   common::ReadProfileLine(file, "GENERAL", "currency"));
    findings.value("GENERAL", "language", terminal::LoadLanguageFileName(programDir),
                   common::ReadProfileLine(file, "GENERAL", "language"));
}

// The connection as the service makes it: from caminho.ini when it is there, else from the alias registry.
void ShowConnectionSettings(Findings& findings, const fs::path& programDir) {
    const fs::path file = programDir / database::kConnectionFileName;
    std::error_code missing;
    // Without caminho.ini only the names of the three files the connection then comes from are
    // printed; no value and no problem is recorded.
    if (!fs::exists(file, missing)) {
        std::printf("%s (no such file: the database comes from %s, %s and %s)\n", file.c_str(),
                    std::string(database::AliasRegistry::kFileName).c_str(),
                    std::string(database::kCredentialsFileName).c_str(),
                    std::string(database::kServerPathFileName).c_str());
        return;
    }
    findings.file(file);
    try {
        // Anything that load or the lookups throw becomes one counted problem carrying its
        // message.
        const common::IniFile ini = common::IniFile::load(file);
        constexpr const char* kSection = "DATABASEESTOQUE";
        findings.value(kSection, "CAMINHO", ini.value(kSection, "CAMINHO"), ini.line(kSection, "CAMINHO"));
        findings.value(kSection, "USUARIO", ini.value(kSection, "USUARIO"), ini.line(kSection, "USUARIO"));
        findings.value(kSection, "SENHA", Masked(ini.value(kSection, "SENHA")), ini.line(kSection, "SENHA"));
    } catch (const std::exception& error) {
        findings.problem(error.what());
    }
}

void ShowReloadSettings(Findings& findings, const common::PelnorIni& pelnorIni, const ReloadSettingsRead& reload) {
    const common::IniFile& ini = pelnorIni.ini;
    const ReloadSettings& settings = reload.settings;
    findings.value("RELOAD", "Event", settings.event, ini.line("RELOAD", "Event"));
    findings.value("RELOAD", "Interval", Seconds(settings.interval), ini.line("RELOAD", "Interval"));
    // When Settle is not in the file, both defaults are shown: the plain one and the one used
    // where the database keeps the change log.
    findings.value("RELOAD", "Settle",
                   settings.settleGiven ? Seconds(settings.settle)
                                        : Seconds(settings.settle) + " (" + Seconds(settings.settleForChanges) +
                                              " where the database keeps the change log)",
                   ini.line("RELOAD", "Settle"));
    findings.value("RELOAD", "NewDay", settings.newDay ? "1" : "0", ini.line("RELOAD", "NewDay"));
    // keepChanges is divided by 24 to show days, so a count of 168 prints 7.
    findings.value("RELOAD", "ChangeLogDays", std::to_string(settings.keepChanges.count() / 24),
                   ini.line("RELOAD", "ChangeLogDays"));
}

void ShowConsoleSettings(Findings& findings, const common::PelnorIni& pelnorIni, const status::StatusSettings& s) {
    const common::IniFile& ini = pelnorIni.ini;
    // One table of key and shown value drives the printing, so each key's line is looked up under
    // the very name it is printed with; the token is masked.
    const std::pair<const char*, std::string> shown[] = {
        {"Port", std::to_string(s.port)},
        {"BindAddress", s.bindAddress},
        {"Token", Masked(s.token)},
        {"Certificate", s.certificate.string()},
        {"Key", s.key.string()},
        {"Database", s.database.string()},
        {"RetentionDays", std::to_string(s.retentionDays)},
        {"SessionIdleTimeout", Seconds(s.sessionIdle)},
        {"SessionLifetime", Seconds(s.sessionLifetime)},
        {"MaxConnections", std::to_string(s.maxConnections)},
        {"MaxConnectionsPerAddress", std::to_string(s.maxConnectionsPerAddress)},
        {"IdleTimeout", Seconds(s.idleTimeout)},
        {"RequestHeadTimeout", Seconds(s.headTimeout)},
        {"HandshakeTimeout", Seconds(s.handshakeTimeout)},
        {"ReservedDescriptors", std::to_string(s.reservedDescriptors)},
        {"CertificateWarningDays", std::to_string(s.certificateWarningDays)},
    };
    for (const auto& [key, value] : shown) findings.value("STATUS", key, value, ini.line("STATUS", key));
}

// Opens the database as the service does and asks it what the service would; false when it did not open.
void CheckDatabase(Findings& findings, FirebirdShopDatabase& shop, const std::string& event) {
    // If either call throws, one problem is counted and none of the later database checks run.
    try {
        shop.readStoredCredentials();
        shop.open();
    } catch (const std::exception& error) {
        findings.problem(std::string("the database does not open: ") + error.what());
        return;
    }
    const database::ConnectionOptions& opened = shop.loadingConnection();
    findings.ok("the database opens: " + opened.database + " as " + opened.userName);
    try {
        const int64_t rows = catalogue::CountPriceRows(shop.connection());
        // Zero rows is counted as a problem even though the query itself worked.
        if (rows > 0)
            findings.ok("the price query gives " + std::to_string(rows) + " rows");
        else
            findings.problem("the price query gives no rows: every code would be answered \"Produto Inexistente\"");
    } catch (const database::DbError& error) {
        findings.problem("the price query fails: " + error.engineMessage());
    }
    // Without an Event there are no triggers to look for.
    if (event.empty()) return;
    // Triggers are only looked for when the path names a server; an embedded path is a problem of
    // its own, and the triggers are then not read.
    if (!database::EventListener::IsServerPath(opened.database)) {
        findings.problem("[RELOAD] Event=\"" + event + "\" is set, but " + opened.database +
                         " opens in the embedded engine, whose events reach no other program (a path host:path "
                         "reaches the Firebird server)");
        return;
    }
    try {
        // The tables with no trigger announcing the event; an empty result means every table is
        // covered.
        const std::vector<std::string> missing = database::TablesWithoutEvent(shop.connection(), event);
        if (missing.empty()) {
            findings.ok("the triggers that announce \"" + event + "\" are installed");
            // The change-log lookup gets a transaction of its own, which is finished right after
            // it.
            database::Transaction transaction = shop.connection().startTransaction();
            // Not a problem without it: every announcement then reads the whole table.
            if (catalogue::ChangeLogInstalled(shop.connection(), transaction))
                findings.ok("the change log is installed: an announced change reads the rows of its codes only");
            else
                findings.ok(
                    "no change log (a price-events.sql older than this version): every announced "
                    "change reads the whole price table");
            shop.connection().finish(transaction);
        } else {
            std::string tables;
            // Joins the table names with ", ": two tables give "A, B".
            for (const std::string& table : missing) tables += (tables.empty() ? "" : ", ") + table;
            findings.problem("no trigger announces \"" + event + "\" on " + tables +
                             ": install them with price-events.sql (docs/price-events.md)");
        }
    } catch (const database::DbError& error) {
        findings.problem("cannot read the database's triggers: " + error.engineMessage());
    }
}

void CheckConsole(Findings& findings, const status::StatusSettings& settings) {
    // Port 0 switches the console off, so none of the other console checks apply.
    if (settings.port == 0) {
        findings.ok("the web console is off ([STATUS] Port=0)");
        return;
    }
    // A refused token is counted, yet the checks below still run, so one run lists every reason.
    if (const std::string refused = status::TokenRefusal(settings); !refused.empty())
        findings.problem("the web console would not start: " + refused);
    // Certificate and key are loaded only when https() says so; an expiry within
    // certificateWarningDays is a warning and is not counted.
    if (settings.https()) {
        const status::TlsIdentity identity = status::ReadTlsIdentity(settings.certificate, settings.key);
        if (!identity.configuration) {
            findings.problem("the console's certificate and key do not load: " + identity.error);
        } else {
            findings.ok("the console's certificate and key load");
            const std::string warning = status::CertificateWarning(identity.expires, QDateTime::currentDateTimeUtc(),
                                                                   settings.certificateWarningDays);
            if (!warning.empty()) findings.warning("the console's certificate " + warning);
        }
    }
    // "localhost" is mapped to the loopback address here; any other text is parsed as a literal
    // address.
    const QHostAddress address = settings.bindAddress == "localhost"
                                     ? QHostAddress(QHostAddress::LocalHost)
                                     : QHostAddress(QString::fromStdString(settings.bindAddress));
    // The trial listener binds the configured address and port and is closed at once; a port held
    // by another program becomes a problem with Qt's reason.
    QTcpServer trial;
    const std::string where = settings.bindAddress + ":" + std::to_string(settings.port);
    if (trial.listen(address, settings.port))
        findings.ok("the console's port " + where + " is free");
    else
        findings.problem("the console cannot listen on " + where + ": " + trial.errorString().toStdString());
    trial.close();
}

// Started as the service starts it, through the library, which reads qx730pel.ini itself.
void CheckTerminalPort(Findings& findings) {
    terminal::QxLibrary library;
    // The library reads its own settings here; a nonzero tc_startserver means the server started,
    // 0 that it did not.
    library.vInitialize();
    if (library.tc_startserver() != 0) {
        findings.ok("the terminal server starts (its port is free)");
        return;
    }
    // Starts zeroed, so it prints as empty text if tc_lasterror writes nothing.
    char reason[512] = {};
    library.tc_lasterror(reason, sizeof reason);
    findings.problem(std::string("the terminal server does not start: ") + reason);
}

}  // namespace

int RunSettingsCheck(const std::string& program, const fs::path& programDir, const fs::path& currentDir) {
    Findings findings(program);
    std::printf("%s --check: the settings in %s\n", program.c_str(), programDir.c_str());
    CheckTerminalServerSettings(findings, programDir);
    CheckTexts(findings, programDir);
    ShowConnectionSettings(findings, programDir);

    // pelnor.ini is read once, and both the [RELOAD] and [STATUS] parsers take that one copy, as
    // main does.
    const common::PelnorIni pelnorIni = common::ReadPelnorIni(programDir);
    findings.file(programDir / common::kPelnorIniName);
    const ReloadSettingsRead reload = ParseReloadSettings(pelnorIni.ini);
    const status::StatusSettingsRead console = status::ParseStatusSettings(pelnorIni, programDir);
    ShowReloadSettings(findings, pelnorIni, reload);
    ShowConsoleSettings(findings, pelnorIni, console.settings);
    // The problems of reading pelnor.ini itself come first, then those of each section.
    findings.problems(pelnorIni.problems);
    findings.problems(reload.problems);
    findings.problems(console.problems);

    // Built from both directories, the same way main builds the service's database.
    FirebirdShopDatabase shop(programDir, currentDir);
    CheckDatabase(findings, shop, reload.settings.event);
    CheckConsole(findings, console.settings);
    CheckTerminalPort(findings);
    return findings.end();
}

}  // namespace app
