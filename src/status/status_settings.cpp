/*
 * Turns the [STATUS] section of the shared ini into StatusSettings, starting from the struct's
 * defaults and overriding a key only when its text passes a check. ReadStatusSettings reads the
 * file itself, while ParseStatusSettings works on an ini already read for other sections. A
 * rejected value keeps its default and adds one problem line naming the key, the text and the
 * value used instead. Relative paths are taken from programDir.
 */
#include "status/status_settings.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QString>
#include <cstdlib>

namespace status {
namespace {

constexpr const char* kSection = "STATUS";

}  // namespace

// "localhost" is matched by name because QHostAddress parses only numeric addresses. Text that
// does not parse is never loopback.
bool IsLoopback(const std::string& address) {
    if (address == "localhost") return true;
    QHostAddress host;
    return host.setAddress(QString::fromStdString(address)) && host.isLoopback();
}

StatusSettingsRead ReadStatusSettings(const std::filesystem::path& programDir) {
    const common::PelnorIni file = common::ReadPelnorIni(programDir);
    StatusSettingsRead read = ParseStatusSettings(file, programDir);
    // The file's own problems go ahead of the key problems, so the lines read in the order file
    // first, then values.
    read.problems.insert(read.problems.begin(), file.problems.begin(), file.problems.end());
    return read;
}

StatusSettingsRead ParseStatusSettings(const common::PelnorIni& pelnorIni, const std::filesystem::path& programDir) {
    StatusSettingsRead read;
    StatusSettings& settings = read.settings;
    const auto file = programDir / kSettingsFileName;
    // The default database sits beside the program. When STATE_DIRECTORY is set and non-empty,
    // only its first path up to a ':' is used: "/var/lib/a:/var/lib/b" gives
    // /var/lib/a/pelnor-notfound.sqlite. A Database key below still overrides either.
    settings.database = programDir / kDefaultDatabaseName;
    // Under systemd the settings' folder is read-only; the unit's state directory is the place to write.
    if (const char* state = std::getenv("STATE_DIRECTORY"); state != nullptr && *state != '\0')
        settings.database =
            std::filesystem::path(std::string(state).substr(0, std::string(state).find(':'))) / kDefaultDatabaseName;
    const common::IniFile& ini = pelnorIni.ini;
    // Builds one line such as "<dir>/<settings file>: [STATUS] Port=\"70000\" is not a port from 0
    // (off) to 65535; using 7731".
    const auto problem = [&](const char* key, const std::string& value, const char* expected, const char* fallback) {
        read.problems.push_back(file.string() + ": [STATUS] " + key + "=\"" + value + "\" is not " + expected +
                                "; using " + fallback);
    };
    // An absolute path is kept as it is; "certs/a.pem" becomes programDir/certs/a.pem.
    const auto path = [&](const std::string& value) {
        const std::filesystem::path p(value);
        return p.is_absolute() ? p : programDir / p;
    };

    if (const std::string port = ini.value(kSection, "Port"); !port.empty()) {
        bool ok = false;
        const uint value = QString::fromStdString(port).toUInt(&ok, 10);
        // The digits-only test means only plain decimal digits pass. "8080" is taken, "+80" fails
        // that test and "70000" fails the range. 0 is accepted and turns the console off.
        if (ok && value <= 65535 && port.find_first_not_of("0123456789") == std::string::npos)
            settings.port = uint16_t(value);
        else
            problem("Port", port, "a port from 0 (off) to 65535", "7731");
    }
    if (const std::string address = ini.value(kSection, "BindAddress"); !address.empty()) {
        QHostAddress host;
        // The text is stored as written, not in the parsed form, so "localhost" stays a name.
        if (address == "localhost" || host.setAddress(QString::fromStdString(address)))
            settings.bindAddress = address;
        else
            problem("BindAddress", address, "an IPv4 or IPv6 address", "127.0.0.1");
    }
    // The token is taken as written. An absent key leaves it empty.
    settings.token = ini.value(kSection, "Token");
    const std::string certificate = ini.value(kSection, "Certificate");
    const std::string key = ini.value(kSection, "Key");
    // Certificate and Key count only as a pair. With only Certificate set, the line reads Key=""
    // "is not set while Certificate is; using plain HTTP", and both paths stay empty, so https()
    // is false.
    if (certificate.empty() != key.empty()) {
        if (certificate.empty())
            problem("Certificate", certificate, "set while Key is", "plain HTTP");
        else
            problem("Key", key, "set while Certificate is", "plain HTTP");
    } else if (!certificate.empty()) {
        settings.certificate = path(certificate);
        settings.key = path(key);
    }
    if (const std::string database = ini.value(kSection, "Database"); !database.empty())
        settings.database = path(database);

    // An absent key leaves value untouched. On bad text the fallback named is the current value,
    // the default, so MaxConnections=0 reports "a number from 1 to 100000; using 64".
    const auto count = [&](const char* key, std::size_t& value, std::size_t lowest, std::size_t highest) {
        const std::string text = ini.value(kSection, key);
        if (text.empty()) return;
        bool ok = false;
        const qulonglong read = QString::fromStdString(text).toULongLong(&ok, 10);
        if (ok && read >= lowest && read <= highest && text.find_first_not_of("0123456789") == std::string::npos) {
            value = std::size_t(read);
            return;
        }
        const std::string range = "a number from " + std::to_string(lowest) + " to " + std::to_string(highest);
        problem(key, text, range.c_str(), std::to_string(value).c_str());
    };
    // Seconds with up to three decimals, so that a test can ask for a fraction of a second.
    const auto seconds = [&](const char* key, std::chrono::milliseconds& value, double highest) {
        const std::string text = ini.value(kSection, key);
        if (text.empty()) return;
        // The pattern allows up to six whole digits and up to three decimals: "1.5" gives 1500 ms,
        // while "1.2345" and ".5" are rejected. qRound64 then turns "0.001" into exactly 1 ms.
        static const QRegularExpression kSeconds(QStringLiteral("^\\d{1,6}(\\.\\d{1,3})?$"));
        const double read = QString::fromStdString(text).toDouble();
        if (kSeconds.match(QString::fromStdString(text)).hasMatch() && read >= 0.001 && read <= highest) {
            value = std::chrono::milliseconds(qRound64(read * 1000));
            return;
        }
        const std::string range = "a number of seconds from 0.001 to " + std::to_string(int(highest));
        // The fallback is printed in seconds, so the 60000 ms default reads "using 60".
        problem(key, text, range.c_str(), QByteArray::number(double(value.count()) / 1000.0).constData());
    };
    count("MaxConnections", settings.maxConnections, 1, 100000);
    count("MaxConnectionsPerAddress", settings.maxConnectionsPerAddress, 1, 100000);
    seconds("IdleTimeout", settings.idleTimeout, 86400);
    seconds("RequestHeadTimeout", settings.headTimeout, 3600);
    seconds("HandshakeTimeout", settings.handshakeTimeout, 3600);
    seconds("SessionIdleTimeout", settings.sessionIdle, 7 * 86400);
    seconds("SessionLifetime", settings.sessionLifetime, 30 * 86400);
    count("ReservedDescriptors", settings.reservedDescriptors, 0, 1000000);
    // The int goes through a size_t copy so that count can be reused. The 3650 ceiling keeps the
    // cast back to int lossless.
    std::size_t warningDays = std::size_t(settings.certificateWarningDays);
    count("CertificateWarningDays", warningDays, 0, 3650);
    settings.certificateWarningDays = int(warningDays);
    // 0 is allowed here and means every day is kept. The fallback text names 365 directly, not the
    // current value.
    if (const std::string days = ini.value(kSection, "RetentionDays"); !days.empty()) {
        bool ok = false;
        const uint value = QString::fromStdString(days).toUInt(&ok, 10);
        if (ok && value <= 36500 && days.find_first_not_of("0123456789") == std::string::npos)
            settings.retentionDays = int(value);
        else
            problem("RetentionDays", days, "a number of days from 0 (keep all) to 36500", "365");
    }
    return read;
}

}  // namespace status
