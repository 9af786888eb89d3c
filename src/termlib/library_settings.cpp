#include "termlib/library_settings.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <optional>

#include "base/ini_lines.h"
#include "base/program_directory.h"

namespace termlib {
namespace {

// Lines end at LF or CRLF, ";" and "#" start comments, every occurrence of the section counts and a key
// given twice takes its last value (each bad one reported).
constexpr base::IniSyntax kSyntax{base::IniSyntax::LineEnds::Lf, ";#", base::IniSyntax::Sections::ToFirstBracket,
                                  false};

// The numeric keys: a value outside its range, or no number, is reported and replaced by the default.
struct NumberKey {
    std::string_view name;
    long long low;
    long long high;
    long long fallback;
    std::string_view expected;  // the range as the report words it
    void (*store)(ServerConfig& config, long long value);
};

constexpr NumberKey kNumberKeys[] = {
    {"Port", 1, 65535, 7730, "a port from 1 to 65535",
     [](ServerConfig& config, long long value) { config.port = static_cast<uint16_t>(value); }},
    {"IdleTimeout", 0, 86400, 60, "a number of seconds from 0 (never) to 86400",
     [](ServerConfig& config, long long value) { config.idleTimeout = std::chrono::seconds(value); }},
    {"MaxTerminals", 1, static_cast<long long>(kMaxTerminals), static_cast<long long>(kMaxTerminals),
     "a number from 1 to 1022",
     [](ServerConfig& config, long long value) { config.maxTerminals = static_cast<std::size_t>(value); }},
};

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

LibrarySettings ReadLibrarySettings(const std::filesystem::path& file) {
    LibrarySettings settings;
    ServerConfig& config = settings.config;
    std::ifstream in(file, std::ios::binary);
    if (!in) return settings;
    // Line by line, so that a read error (a directory, say) ends the file where it stopped.
    std::string text;
    for (std::string line; std::getline(in, line);) text.append(line).append(1, '\n');

    auto problem = [&](std::string_view key, const std::string& value, std::string_view expected,
                       const std::string& fallback) {
        settings.problems.push_back(file.string() + ": [SERVER] " + std::string(key) + "=\"" + value + "\" is not " +
                                    std::string(expected) + "; using " + fallback);
    };

    for (const base::IniLine& line :
         base::SectionLines(base::SplitIniLines(text, kSyntax), "SERVER", base::Occurrence::All)) {
        if (line.kind != base::IniLine::Kind::Entry) continue;
        const std::string value(line.value);
        if (base::SameIniName(line.name, "BindAddress")) {
            // Kept as written: the server refuses to start on one it cannot use, naming it.
            config.bindAddress = value;
            settings.lines["BindAddress"] = line.number;
            continue;
        }
        for (const NumberKey& key : kNumberKeys) {
            if (!base::SameIniName(line.name, key.name)) continue;
            if (const auto number = toInteger(value, key.low, key.high)) {
                key.store(config, *number);
                settings.lines[std::string(key.name)] = line.number;
            } else {
                problem(key.name, value, key.expected, std::to_string(key.fallback));
                key.store(config, key.fallback);
                settings.lines.erase(std::string(key.name));
            }
        }
    }
    return settings;
}

std::filesystem::path ProgramDirectory() {
    return base::ProgramDirectory();
}

}  // namespace termlib
