#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "common/ini_file.h"

namespace common {

inline constexpr const char* kPelnorIniName = "pelnor.ini";

// pelnor.ini, our own settings file beyond the original system, read once for every section. It is
// UTF-8 (the token must reach the console's form unchanged, the paths the file system): a line that
// is not is left out with a problem line, so its key takes its default.
struct PelnorIni {
    IniFile ini;
    std::vector<std::string> problems;
};

[[nodiscard]] PelnorIni ReadPelnorIni(const std::filesystem::path& programDir);
[[nodiscard]] PelnorIni ParsePelnorIni(const std::string& text, const std::string& fileName);

// True when text is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
[[nodiscard]] bool IsUtf8(std::string_view text);

}  // namespace common
