#pragma once

#include <filesystem>
#include <string>

namespace app {

// `--check` of either program, before a start or a restart: reads every settings file as the service
// would and prints each value in effect with the file and line it came from (passwords and the token
// masked); opens the database and counts the rows of the load query; when an event is set, looks for the
// triggers that announce it; loads the console's certificate and key; tries the console's port and
// starts the terminal server as the service would (the port is let go when the program ends). Every
// finding on standard output; the exit status: 0, or 1 when anything would keep the service from doing
// its work, each reason named.
[[nodiscard]] int RunSettingsCheck(const std::string& program, const std::filesystem::path& programDir,
                                   const std::filesystem::path& currentDir);

}  // namespace app
