/*
 * Checks that base::ProgramDirectory gives the running executable's directory, read through
 * /proc/self/exe, when PELNOR_HOME is unset or empty, and otherwise the variable's value as a
 * path.
 */
#include "base/program_directory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace {

TEST(ProgramDirectory, IsTheExecutablesDirectoryUnlessPelnorHomeNamesOne) {
    const auto executableDirectory = std::filesystem::read_symlink("/proc/self/exe").parent_path();
    ::unsetenv("PELNOR_HOME");
    EXPECT_EQ(base::ProgramDirectory(), executableDirectory);
    ::setenv("PELNOR_HOME", "", 1);
    EXPECT_EQ(base::ProgramDirectory(), executableDirectory);
    ::setenv("PELNOR_HOME", "/tmp/pelnor-elsewhere", 1);
    EXPECT_EQ(base::ProgramDirectory(), std::filesystem::path("/tmp/pelnor-elsewhere"));
    ::unsetenv("PELNOR_HOME");
}

}  // namespace
