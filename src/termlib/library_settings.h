#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "termlib/server_config.h"

namespace termlib {

// Where the library's settings are read from, in the program's directory.
inline constexpr const char* kLibrarySettingsFile = "qx730pel.ini";

struct LibrarySettings {
    ServerConfig config;
    std::vector<std::string> problems;  // one line per bad value, which then kept its default
    std::map<std::string, int> lines;   // key as documented -> the line its value in effect came from
};

// Reads section SERVER of an INI file (keys Port, BindAddress, IdleTimeout, MaxTerminals; names in
// any letter case). A missing file, section or key gives the defaults silently.
[[nodiscard]] LibrarySettings ReadLibrarySettings(const std::filesystem::path& file);

// The directory named by PELNOR_HOME, else the directory of the running executable; /etc/pelnor for
// a program installed in /usr/bin (the Debian package), as the programs themselves see it.
[[nodiscard]] std::filesystem::path ProgramDirectory();

}  // namespace termlib
