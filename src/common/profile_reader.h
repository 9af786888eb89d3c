#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace common {

// Reads single values from an INI file the way the private-profile reader of the original platform
// does: the first matching section and key win, names match in any letter case, a value loses its
// surrounding blanks and one pair of enclosing quotes, and at most 2047 bytes of it are returned.
// A missing file, a directory, a missing section or key yields the default. Nothing is kept open.
[[nodiscard]] std::string ReadProfileString(const std::filesystem::path& file, std::string_view section,
                                            std::string_view key, std::string_view defaultValue);
// The number of the line ReadProfileString takes the value from, from 1; 0 when it gives the default.
[[nodiscard]] int ReadProfileLine(const std::filesystem::path& file, std::string_view section, std::string_view key);

}  // namespace common
