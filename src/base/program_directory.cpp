#include "base/program_directory.h"

#include <cstdlib>
#include <system_error>

namespace base {

std::filesystem::path ProgramDirectory() {
    if (const char* home = std::getenv("PELNOR_HOME"); home != nullptr && *home != '\0') return home;
    std::error_code error;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return std::filesystem::current_path(error);
    // Settings never live beside the system's programs: the package keeps them in /etc/pelnor.
    if (executable.parent_path() == "/usr/bin") return "/etc/pelnor";
    return executable.parent_path();
}

}  // namespace base
