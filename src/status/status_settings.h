#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/pelnor_ini.h"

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

    // What one visitor may hold, so that the console can never starve the terminal port.
    std::size_t maxConnections = 64;
    std::size_t maxConnectionsPerAddress = 16;
    std::chrono::milliseconds idleTimeout{60'000};       // silence on a connection before it is closed
    std::chrono::milliseconds headTimeout{10'000};       // from a request's first byte to its blank line
    std::chrono::milliseconds handshakeTimeout{10'000};  // HTTPS: from the connection to the end of the handshake
    std::size_t reservedDescriptors = 64;                // left to the terminal port and the rest of the process
    int certificateWarningDays = 14;                     // a certificate that expires sooner is warned of
    std::chrono::milliseconds sessionIdle{30 * 60'000};  // a login's session ends unused for so long
    std::chrono::milliseconds sessionLifetime{12 * 3'600'000};  // and so long after the login in any case

    [[nodiscard]] bool https() const { return !certificate.empty(); }
};

struct StatusSettingsRead {
    StatusSettings settings;
    std::vector<std::string> problems;  // one line per bad value, naming the default used
};

inline constexpr const char* kSettingsFileName = common::kPelnorIniName;
inline constexpr const char* kDefaultDatabaseName = "pelnor-notfound.sqlite";

// Reads [STATUS] from pelnor.ini in programDir; a missing file, section or key gives the default,
// a bad value its default and a problem line. Relative paths are taken from programDir.
[[nodiscard]] StatusSettingsRead ReadStatusSettings(const std::filesystem::path& programDir);
// The same from pelnor.ini as read once for every section; its own problems are not repeated.
[[nodiscard]] StatusSettingsRead ParseStatusSettings(const common::PelnorIni& file,
                                                     const std::filesystem::path& programDir);

// True for 127.0.0.0/8, ::1 and "localhost".
[[nodiscard]] bool IsLoopback(const std::string& address);

}  // namespace status
