/*
 * Tests ReadLibrarySettings, which reads the [SERVER] section of an ini file into a config plus a
 * list of problem messages, and also tests ProgramDirectory. Each table row writes its text to a
 * temporary file and checks four values. A bad value keeps its default and yields one message that
 * quotes the key and value and names the file.
 */
#include "termlib/library_settings.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;

// port, bindAddress, idle and maxTerminals are the values expected after reading ini.
struct Case {
    const char* name;
    const char* ini;
    uint16_t port;
    const char* bindAddress;
    std::chrono::milliseconds idle;
    std::size_t maxTerminals;
    const char* problem;  // part of the one expected message; nullptr: none
};

// Defaults are port 7730, an empty bind address, 60 seconds idle and 1022 terminals. IdleTimeout
// is in seconds, and 0 is accepted. Keys are found in any case, and blanks, CR, a byte order mark,
// and ; or # comments are tolerated.
const Case kCases[] = {
    {"EmptyFileGivesDefaults", "", 7730, "", 60s, 1022, nullptr},
    {"AllKeysRead", "[SERVER]\nPort=8000\nBindAddress=10.0.0.5\nIdleTimeout=30\nMaxTerminals=50\n", 8000, "10.0.0.5",
     30s, 50, nullptr},
    {"NamesInAnyCaseAndBlanksAround", "[server]\r\n  port = 8001 \r\nmaxterminals=1022\r\n", 8001, "", 60s, 1022,
     nullptr},
    {"OtherSectionsIgnored", "[OTHER]\nPort=1\n[SERVER]\nIdleTimeout=0\n[MORE]\nPort=2\n", 7730, "", 0s, 1022, nullptr},
    {"CommentsIgnored", "[SERVER]\n;Port=1\n#Port=2\n", 7730, "", 60s, 1022, nullptr},
    {"PortZero", "[SERVER]\nPort=0\n", 7730, "", 60s, 1022, "Port=\"0\""},
    {"PortTooHigh", "[SERVER]\nPort=70000\n", 7730, "", 60s, 1022, "Port=\"70000\""},
    {"PortWithTrailingText", "[SERVER]\nPort=80a\n", 7730, "", 60s, 1022, "Port=\"80a\""},
    // Kept as written, never widened to all interfaces: the server's start refuses it (ListenAddress).
    {"BindAddressAsWritten", "[SERVER]\nBindAddress=300.1.2.3\n", 7730, "300.1.2.3", 60s, 1022, nullptr},
    {"ByteOrderMark", "\xEF\xBB\xBF[SERVER]\r\nPort=8002\r\nBindAddress=127.0.0.1\r\n", 8002, "127.0.0.1", 60s, 1022,
     nullptr},
    {"NegativeIdleTimeout", "[SERVER]\nIdleTimeout=-1\n", 7730, "", 60s, 1022, "IdleTimeout=\"-1\""},
    {"MaxTerminalsOverTheSlots", "[SERVER]\nMaxTerminals=1023\n", 7730, "", 60s, 1022, "from 1 to 1022"},
    {"MaxTerminalsZero", "[SERVER]\nMaxTerminals=0\n", 7730, "", 60s, 1022, "MaxTerminals=\"0\""},
};

// Names the case in test listings (and so in ctest's test names).
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

// Each test gets its own TempDir, so rows never see each other's file.
class Settings : public ::testing::TestWithParam<Case> {
protected:
    std::filesystem::path write(const std::string& text) { return m_dir.write("qx730pel.ini", text); }
    testsupport::TempDir m_dir;
};

TEST_P(Settings, GiveValuesOrDefaultsWithAMessage) {
    const Case& c = GetParam();
    const auto settings = termlib::ReadLibrarySettings(write(c.ini));
    EXPECT_EQ(settings.config.port, c.port);
    EXPECT_EQ(settings.config.bindAddress, c.bindAddress);
    EXPECT_EQ(settings.config.idleTimeout, c.idle);
    EXPECT_EQ(settings.config.maxTerminals, c.maxTerminals);
    if (c.problem == nullptr) {
        // gtest streams the message only on failure, so front() is read only when problems holds
        // something.
        EXPECT_TRUE(settings.problems.empty()) << settings.problems.front();
    } else {
        ASSERT_EQ(settings.problems.size(), 1u);
        EXPECT_NE(settings.problems[0].find(c.problem), std::string::npos) << settings.problems[0];
        // The message must name the file that was read.
        EXPECT_NE(settings.problems[0].find((m_dir / "qx730pel.ini").string()), std::string::npos)
            << settings.problems[0];
    }
}

INSTANTIATE_TEST_SUITE_P(Ini, Settings, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A missing file is normal: it gives defaults and no message.
TEST(SettingsFile, MissingGivesDefaultsSilently) {
    const auto settings = termlib::ReadLibrarySettings("/nonexistent/qx730pel.ini");
    EXPECT_EQ(settings.config.port, 7730);
    EXPECT_EQ(settings.config.maxTerminals, 1022u);
    EXPECT_TRUE(settings.problems.empty());
}

// Changes the process environment and unsets the variable at the end. A failed EXPECT does not
// stop the test, so the final unset always runs.
TEST(ProgramDirectory, PelnorHomeOverridesTheExecutablesDirectory) {
    ::unsetenv("PELNOR_HOME");
    EXPECT_EQ(termlib::ProgramDirectory(), std::filesystem::read_symlink("/proc/self/exe").parent_path());
    ::setenv("PELNOR_HOME", "/tmp/pelnor-elsewhere", 1);
    EXPECT_EQ(termlib::ProgramDirectory(), std::filesystem::path("/tmp/pelnor-elsewhere"));
    ::unsetenv("PELNOR_HOME");
}

}  // namespace
