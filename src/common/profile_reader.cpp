#include "common/profile_reader.h"

#include <fstream>
#include <iterator>
#include <system_error>

#include "common/text.h"

namespace common {
namespace {

constexpr size_t kMaxValue = 2047;

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

std::string_view DropQuotes(std::string_view value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        return value.substr(1, value.size() - 2);
    return value;
}

}  // namespace

std::string ReadProfileString(const std::filesystem::path& file, std::string_view section,
                              std::string_view key, std::string_view defaultValue) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) return std::string(defaultValue);
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::string(defaultValue);
    const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    bool inSection = false;
    bool sectionSeen = false;
    size_t pos = 0;
    while (pos < content.size()) {
        size_t end = content.find('\n', pos);
        if (end == std::string::npos) end = content.size();
        const std::string_view line = TrimBlanks(std::string_view(content).substr(pos, end - pos));
        pos = end + 1;
        if (line.empty() || line.front() == ';') continue;
        if (line.front() == '[') {
            // Only the first occurrence of a section is read.
            if (inSection) break;
            const size_t close = line.find(']');
            const std::string_view name = TrimBlanks(line.substr(1, close == std::string_view::npos ? line.size() - 1 : close - 1));
            inSection = !sectionSeen && SameName(name, section);
            sectionSeen = sectionSeen || inSection;
            continue;
        }
        if (!inSection) continue;
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        if (!SameName(TrimBlanks(line.substr(0, eq)), key)) continue;
        const std::string_view value = DropQuotes(TrimBlanks(line.substr(eq + 1)));
        return std::string(value.substr(0, kMaxValue));
    }
    return std::string(defaultValue);
}

}  // namespace common
