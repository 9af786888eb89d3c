#include "status/status_settings.h"

#include <QHostAddress>
#include <QString>
#include <cstdlib>
#include <exception>

#include "common/ini_file.h"

namespace status {
namespace {

constexpr const char* kSection = "STATUS";

}  // namespace

bool IsLoopback(const std::string& address) {
    if (address == "localhost") return true;
    QHostAddress host;
    return host.setAddress(QString::fromStdString(address)) && host.isLoopback();
}

StatusSettingsRead ReadStatusSettings(const std::filesystem::path& programDir) {
    StatusSettingsRead read;
    StatusSettings& settings = read.settings;
    const auto file = programDir / kSettingsFileName;
    settings.database = programDir / kDefaultDatabaseName;
    // Under systemd the settings' folder is read-only; the unit's state directory is the place to write.
    if (const char* state = std::getenv("STATE_DIRECTORY"); state != nullptr && *state != '\0')
        settings.database =
            std::filesystem::path(std::string(state).substr(0, std::string(state).find(':'))) / kDefaultDatabaseName;
    common::IniFile ini;
    try {
        ini = common::IniFile::load(file);
    } catch (const std::exception& error) {
        read.problems.push_back(std::string(error.what()) + "; the console uses its defaults");
        return read;
    }
    const auto problem = [&](const char* key, const std::string& value, const char* expected, const char* fallback) {
        read.problems.push_back(file.string() + ": [STATUS] " + key + "=\"" + value + "\" is not " + expected +
                                "; using " + fallback);
    };
    const auto path = [&](const std::string& value) {
        const std::filesystem::path p(value);
        return p.is_absolute() ? p : programDir / p;
    };

    if (const std::string port = ini.value(kSection, "Port"); !port.empty()) {
        bool ok = false;
        const uint value = QString::fromStdString(port).toUInt(&ok, 10);
        if (ok && value <= 65535 && port.find_first_not_of("0123456789") == std::string::npos)
            settings.port = uint16_t(value);
        else
            problem("Port", port, "a port from 0 (off) to 65535", "7731");
    }
    if (const std::string address = ini.value(kSection, "BindAddress"); !address.empty()) {
        QHostAddress host;
        if (address == "localhost" || host.setAddress(QString::fromStdString(address)))
            settings.bindAddress = address;
        else
            problem("BindAddress", address, "an IPv4 or IPv6 address", "127.0.0.1");
    }
    settings.token = ini.value(kSection, "Token");
    const std::string certificate = ini.value(kSection, "Certificate");
    const std::string key = ini.value(kSection, "Key");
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
