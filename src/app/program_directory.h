#pragma once

#include <filesystem>

namespace app {

// The directory that holds the settings files: $PELNOR_HOME when set, else the executable's own.
[[nodiscard]] std::filesystem::path ProgramDirectory();

}  // namespace app
