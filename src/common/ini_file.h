#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace common {

// A settings file read whole at once: trimmed lines, ";" comments, the last occurrence of a section and
// of a key counts, names match without regard to letter case. Only reads; never writes.
class IniFile final {
public:
    IniFile() = default;

    // A missing file reads as an empty one. A file that exists but cannot be read throws
    // std::runtime_error: Cannot open file "NAME". REASON
    [[nodiscard]] static IniFile load(const std::filesystem::path& file);
    [[nodiscard]] static IniFile parse(std::string_view text);

    // Empty text when the section or key is missing.
    [[nodiscard]] std::string value(std::string_view section, std::string_view key) const;
    // The number of the line the value came from, from 1; 0 when the section or key is missing.
    [[nodiscard]] int line(std::string_view section, std::string_view key) const;
    [[nodiscard]] bool hasSection(std::string_view section) const;

private:
    struct Key {
        std::string name;
        std::string value;
        int line;
    };
    struct Section {
        std::string name;
        std::vector<Key> keys;
    };

    [[nodiscard]] const Section* findSection(std::string_view name) const;
    [[nodiscard]] const Key* findKey(std::string_view section, std::string_view key) const;

    std::vector<Section> m_sections;
};

}  // namespace common
