#pragma once

#include <filesystem>

namespace app {

// The directory that holds the settings files: $PELNOR_HOME when set, else the executable's own;
// for a program installed in /usr/bin (the Debian package), /etc/pelnor.
[[nodiscard]] std::filesystem::path ProgramDirectory();

}  // namespace app
