#pragma once

#include <filesystem>

namespace base {

// The directory that holds the settings files: $PELNOR_HOME when set and not empty, else the running
// executable's own; /etc/pelnor for a program installed in /usr/bin (the Debian package). The current
// directory when the executable cannot be found.
[[nodiscard]] std::filesystem::path ProgramDirectory();

}  // namespace base
