/*
 * Looks up one key in an INI file on each call, rereading the file every time. FindProfileEntry
 * reads the file whole and splits it at LF line ends only. It then takes the first section of the
 * given name and the first matching key in it, and cuts the value to kMaxValue bytes.
 * ReadProfileString and ReadProfileLine each call it and return its value or its line number.
 */
#include "common/profile_reader.h"

#include <fstream>
#include <iterator>
#include <optional>
#include <system_error>

#include "base/ini_lines.h"

namespace common {
namespace {

constexpr size_t kMaxValue = 2047;

// Lines end at LF alone (a file with lone CR line ends is one line), the first section and key win.
constexpr base::IniSyntax kSyntax{base::IniSyntax::LineEnds::Lf, ";", base::IniSyntax::Sections::ToBracketOrEnd, true};

struct ProfileEntry {
    std::string value;
    int line;
};

std::optional<ProfileEntry> FindProfileEntry(const std::filesystem::path& file, std::string_view section,
                                             std::string_view key) {
    std::error_code ec;
    // A missing path or a directory gives no entry, and so the default; an error during the check
    // counts the same way.
    if (!std::filesystem::is_regular_file(file, ec)) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    const auto lines = base::SectionLines(base::SplitIniLines(content, kSyntax), section, base::Occurrence::First);
    const base::IniLine* entry = base::FindEntry(lines, key, base::Occurrence::First);
    if (entry == nullptr) return std::nullopt;
    // substr returns a shorter value whole; only a value longer than 2047 bytes is cut to its
    // first 2047.
    return ProfileEntry{std::string(entry->value.substr(0, kMaxValue)), entry->number};
}

}  // namespace

std::string ReadProfileString(const std::filesystem::path& file, std::string_view section, std::string_view key,
                              std::string_view defaultValue) {
    const auto entry = FindProfileEntry(file, section, key);
    return entry ? entry->value : std::string(defaultValue);
}

int ReadProfileLine(const std::filesystem::path& file, std::string_view section, std::string_view key) {
    const auto entry = FindProfileEntry(file, section, key);
    // A key found with an empty value still gives its line number, which tells it apart from a
    // missing key.
    return entry ? entry->line : 0;
}

}  // namespace common
