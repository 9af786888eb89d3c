// pelnor-demodb's command line: the documented forms, help and version, and what it refuses.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "child_process.h"
#include "support/temp_dir.h"

namespace {

// The binary under test comes from the PELNOR_DEMODB macro, so every test runs whichever program
// that macro names.
const std::filesystem::path kDemoDb = PELNOR_DEMODB;

TEST(DemoDbCommandLine, HelpAndVersionGoToStandardOutput) {
    for (const char* help : {"--help", "-h"}) {
        const auto result = testsupport::Run(kDemoDb, {help});
        EXPECT_EQ(result.status, 0) << help;
        // rfind with position 0 is a starts-with check: the usage line must open the output, and
        // more help text may follow it.
        EXPECT_EQ(result.output.rfind("usage: pelnor-demodb PATH [--products N] [--seed S]\n", 0), 0u) << result.output;
        EXPECT_EQ(result.errors, "");
    }
    const auto version = testsupport::Run(kDemoDb, {"--version"});
    EXPECT_EQ(version.status, 0);
    // regex_match must cover the whole output, so nothing but the name, a major.minor number and
    // one newline may be printed.
    EXPECT_TRUE(std::regex_match(version.output, std::regex("pelnor-demodb [0-9]+\\.[0-9]+\n"))) << version.output;
}

TEST(DemoDbCommandLine, BadCommandLinesEndWithTwoAndCreateNothing) {
    testsupport::TempDir dir;
    // Every case names this same path, so the check at the end of each round shows that no refused
    // command line created it.
    const std::string path = (dir / "shop.fdb").string();
    // The cases are: no path, two paths, --products with no value, a negative count, a word, a
    // fractional seed and an unknown option.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {path, (dir / "second.fdb").string()},
        {path, "--products"},
        {path, "--products", "-1"},
        {path, "--products", "ten"},
        {path, "--seed", "1.5"},
        {path, "--colour", "red"},
    };
    for (const auto& args : cases) {
        // Prints the offending argument list beside any failure in this round.
        SCOPED_TRACE(::testing::PrintToString(args));
        const auto result = testsupport::Run(kDemoDb, args);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.output, "");
        EXPECT_NE(result.errors, "");
        EXPECT_FALSE(std::filesystem::exists(path));
    }
}

// Options before or after the path, and a path that starts with '-' after "--".
TEST(DemoDbCommandLine, CreatesTheDatabaseWithTheOptionsAnywhere) {
    testsupport::TempDir dir;
    const auto first = testsupport::Run(kDemoDb, {(dir / "a.fdb").string(), "--products", "3", "--seed", "2"});
    EXPECT_EQ(first.status, 0) << first.errors;
    EXPECT_EQ(first.output.rfind("created " + (dir / "a.fdb").string() + ": 3 products, ", 0), 0u) << first.output;
    EXPECT_NE(first.output.find("(seed 2)"), std::string::npos) << first.output;

    const std::filesystem::path dashed = dir.path() / "-shop.fdb";
    // "--" ends the options, so the following "-shop.fdb" is taken as the path rather than an
    // unknown option.
    const auto second = testsupport::Run(kDemoDb, {"--products", "0", "--", dashed.string()});
    EXPECT_EQ(second.status, 0) << second.errors;
    EXPECT_TRUE(std::filesystem::exists(dashed));

    const auto again = testsupport::Run(kDemoDb, {(dir / "a.fdb").string()});
    // An existing file ends with 1, not the 2 of a bad command line, and the file is not replaced.
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.errors.find("already exists"), std::string::npos) << again.errors;
}

}  // namespace
