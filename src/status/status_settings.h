#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace status {

// [STATUS] of pelnor.ini: where the web console listens and what it asks of a visitor.
struct StatusSettings {
    static constexpr uint16_t kDefaultPort = 7731;
    static constexpr std::size_t kMinimumTokenLength = 16;

    uint16_t port = kDefaultPort;  // 0: the console is off
    std::string bindAddress = "127.0.0.1";
    std::string token;                  // empty: no token asked for
    std::filesystem::path certificate;  // both set: HTTPS
    std::filesystem::path key;
    std::filesystem::path database;  // the store of codes not found
    int retentionDays = 365;         // days the store keeps; 0 keeps every day

    [[nodiscard]] bool https() const { return !certificate.empty(); }
};

struct StatusSettingsRead {
    StatusSettings settings;
    std::vector<std::string> problems;  // one line per bad value, naming the default used
};

inline constexpr const char* kSettingsFileName = "pelnor.ini";
inline constexpr const char* kDefaultDatabaseName = "pelnor-notfound.sqlite";

// Reads [STATUS] from pelnor.ini in programDir; a missing file, section or key gives the default,
// a bad value its default and a problem line. Relative paths are taken from programDir.
[[nodiscard]] StatusSettingsRead ReadStatusSettings(const std::filesystem::path& programDir);

// True for 127.0.0.0/8, ::1 and "localhost".
[[nodiscard]] bool IsLoopback(const std::string& address);

}  // namespace status
