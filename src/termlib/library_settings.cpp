#include "termlib/library_settings.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <optional>

#include <asio/ip/address_v4.hpp>

namespace termlib {
namespace {

std::string_view trim(std::string_view text) {
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= 32) text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= 32) text.remove_suffix(1);
    return text;
}

std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

std::optional<long long> toInteger(const std::string& text, long long low, long long high) {
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || value < low || value > high) return std::nullopt;
    if (!(text[0] >= '0' && text[0] <= '9') && text[0] != '-' && text[0] != '+') return std::nullopt;
    return value;
}

}  // namespace

LibrarySettings readLibrarySettings(const std::filesystem::path& file) {
    LibrarySettings settings;
    ServerConfig& config = settings.config;
    std::ifstream in(file, std::ios::binary);
    if (!in) return settings;

    auto problem = [&](const std::string& key, const std::string& value, const std::string& expected,
                       const std::string& fallback) {
        settings.problems.push_back(file.string() + ": [SERVER] " + key + "=\"" + value + "\" is not " + expected +
                                    "; using " + fallback);
    };

    bool inServer = false;
    std::string line;
    while (std::getline(in, line)) {
        const std::string_view text = trim(line);
        if (text.empty() || text.front() == ';' || text.front() == '#') continue;
        if (text.front() == '[') {
            const auto close = text.find(']');
            inServer = close != std::string_view::npos && upper(trim(text.substr(1, close - 1))) == "SERVER";
            continue;
        }
        const auto equals = text.find('=');
        if (!inServer || equals == std::string_view::npos) continue;
        const std::string key = upper(trim(text.substr(0, equals)));
        const std::string value(trim(text.substr(equals + 1)));
        if (key == "PORT") {
            if (const auto v = toInteger(value, 1, 65535)) {
                config.port = static_cast<uint16_t>(*v);
            } else {
                problem("Port", value, "a port from 1 to 65535", "7730");
                config.port = 7730;
            }
        } else if (key == "BINDADDRESS") {
            std::error_code ec;
            if (value.empty()) {
                config.bindAddress.clear();
            } else if (asio::ip::make_address_v4(value, ec); !ec) {
                config.bindAddress = value;
            } else {
                problem("BindAddress", value, "a dotted IPv4 address", "all interfaces");
                config.bindAddress.clear();
            }
        } else if (key == "IDLETIMEOUT") {
            if (const auto v = toInteger(value, 0, 86400)) {
                config.idleTimeout = std::chrono::seconds(*v);
            } else {
                problem("IdleTimeout", value, "a number of seconds from 0 (never) to 86400", "60");
                config.idleTimeout = std::chrono::seconds(60);
            }
        } else if (key == "MAXTERMINALS") {
            if (const auto v = toInteger(value, 1, static_cast<long long>(kMaxTerminals))) {
                config.maxTerminals = static_cast<std::size_t>(*v);
            } else {
                problem("MaxTerminals", value, "a number from 1 to 1022", "1022");
                config.maxTerminals = kMaxTerminals;
            }
        }
    }
    return settings;
}

std::filesystem::path programDirectory() {
    if (const char* home = std::getenv("PELNOR_HOME"); home != nullptr && *home != '\0') return home;
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::filesystem::current_path(ec);
    return exe.parent_path() == "/usr/bin" ? std::filesystem::path("/etc/pelnor") : exe.parent_path();
}

}  // namespace termlib
