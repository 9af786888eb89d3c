/*
 * Checks how ReadStatusSettings turns the pelnor.ini in a given directory into settings plus a
 * list of problem strings, and how IsLoopback sorts addresses. Each test makes its own TempDir,
 * may write pelnor.ini there, and reads from that directory. The cases cover the defaults with no
 * file, the STATE_DIRECTORY fallback for the database, section and key case, path resolution,
 * fractional-second timeouts, and the rule that each bad value gives one message and its default.
 */
#include "status/status_settings.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/temp_dir.h"

namespace {

using status::ReadStatusSettings;

// With no file nothing is reported, and the database falls back to a fixed file name inside the
// directory that was passed in.
TEST(StatusSettings, WithoutAFileEverythingIsItsDefault) {
    testsupport::TempDir dir;
    const auto read = ReadStatusSettings(dir.path());
    EXPECT_TRUE(read.problems.empty());
    EXPECT_EQ(read.settings.port, 7731);
    EXPECT_EQ(read.settings.bindAddress, "127.0.0.1");
    EXPECT_EQ(read.settings.token, "");
    EXPECT_FALSE(read.settings.https());
    EXPECT_EQ(read.settings.database, dir / "pelnor-notfound.sqlite");
    EXPECT_EQ(read.settings.retentionDays, 365);
}

TEST(StatusSettings, UnderSystemdTheStoreDefaultsToTheStateDirectory) {
    testsupport::TempDir dir;
    ::setenv("STATE_DIRECTORY", "/var/lib/pelnor:/var/lib/other", 1);
    const auto read = ReadStatusSettings(dir.path());
    ::unsetenv("STATE_DIRECTORY");
    EXPECT_EQ(read.settings.database, std::filesystem::path("/var/lib/pelnor/pelnor-notfound.sqlite"));
}

TEST(StatusSettings, ReadsEveryKeyAndTakesRelativePathsFromTheProgramDirectory) {
    testsupport::TempDir dir;
    dir.write("pelnor.ini",
              "[RELOAD]\nPort=1\n[status]\nport = 0\nBINDADDRESS=0.0.0.0\nToken=abcdefghijklmnopq\n"
              "Certificate=tls/console.pem\nKey=/etc/pelnor/console.key\nDatabase=state/nf.sqlite\nRetentionDays=0\n");
    const auto read = ReadStatusSettings(dir.path());
    EXPECT_TRUE(read.problems.empty());
    EXPECT_EQ(read.settings.port, 0);
    EXPECT_EQ(read.settings.bindAddress, "0.0.0.0");
    EXPECT_EQ(read.settings.token, "abcdefghijklmnopq");
    EXPECT_TRUE(read.settings.https());
    // The relative Certificate and Database values are joined to the read directory, while the
    // absolute Key is kept as written.
    EXPECT_EQ(read.settings.certificate, dir / "tls/console.pem");
    EXPECT_EQ(read.settings.key, "/etc/pelnor/console.key");
    EXPECT_EQ(read.settings.database, dir / "state/nf.sqlite");
    EXPECT_EQ(read.settings.retentionDays, 0);
}

TEST(StatusSettings, ReadsTheConnectionLimitsWithFractionsOfASecond) {
    testsupport::TempDir dir;
    dir.write("pelnor.ini",
              "[STATUS]\nMaxConnections=8\nMaxConnectionsPerAddress=2\nIdleTimeout=0.25\nRequestHeadTimeout=3\n"
              "HandshakeTimeout=1.5\nReservedDescriptors=0\nCertificateWarningDays=30\n");
    const auto read = ReadStatusSettings(dir.path());
    // The streamed message is built only when the expectation fails, so front() is reached only
    // when problems holds an entry.
    EXPECT_TRUE(read.problems.empty()) << read.problems.front();
    EXPECT_EQ(read.settings.maxConnections, 8u);
    EXPECT_EQ(read.settings.maxConnectionsPerAddress, 2u);
    // Seconds become milliseconds: 0.25 gives 250, 3 gives 3000 and 1.5 gives 1500.
    EXPECT_EQ(read.settings.idleTimeout, std::chrono::milliseconds(250));
    EXPECT_EQ(read.settings.headTimeout, std::chrono::milliseconds(3000));
    EXPECT_EQ(read.settings.handshakeTimeout, std::chrono::milliseconds(1500));
    EXPECT_EQ(read.settings.reservedDescriptors, 0u);
    EXPECT_EQ(read.settings.certificateWarningDays, 30);
}

struct BadValue {
    const char* name;
    const char* lines;
    const char* problem;
};

TEST(StatusSettings, ABadValueIsReportedOnceAndItsDefaultUsed) {
    // Each row breaks one key, and its message gives the accepted range and the default used; for
    // example, 65536 is above the port range, so 7731 is kept. A lone Key or Certificate names
    // whichever of the two is missing.
    const BadValue cases[] = {
        {"PortNotANumber", "Port=web", "[STATUS] Port=\"web\" is not a port from 0 (off) to 65535; using 7731"},
        {"PortTooLarge", "Port=65536", "[STATUS] Port=\"65536\" is not a port from 0 (off) to 65535; using 7731"},
        {"PortSigned", "Port=+80", "[STATUS] Port=\"+80\" is not a port from 0 (off) to 65535; using 7731"},
        {"BindAddress", "BindAddress=shop-pc",
         "[STATUS] BindAddress=\"shop-pc\" is not an IPv4 or IPv6 address; using 127.0.0.1"},
        {"KeyWithoutCertificate", "Key=k.pem", "[STATUS] Certificate=\"\" is not set while Key is; using plain HTTP"},
        {"CertificateWithoutKey", "Certificate=c.pem",
         "[STATUS] Key=\"\" is not set while Certificate is; using plain HTTP"},
        {"NoConnections", "MaxConnections=0",
         "[STATUS] MaxConnections=\"0\" is not a number from 1 to 100000; using 64"},
        {"PerAddressSigned", "MaxConnectionsPerAddress=-3",
         "[STATUS] MaxConnectionsPerAddress=\"-3\" is not a number from 1 to 100000; using 16"},
        {"IdleTimeoutZero", "IdleTimeout=0",
         "[STATUS] IdleTimeout=\"0\" is not a number of seconds from 0.001 to 86400; using 60"},
        {"HeadTimeoutWithUnit", "RequestHeadTimeout=10s",
         "[STATUS] RequestHeadTimeout=\"10s\" is not a number of seconds from 0.001 to 3600; using 10"},
        {"HandshakeTimeoutTooFine", "HandshakeTimeout=0.0001",
         "[STATUS] HandshakeTimeout=\"0.0001\" is not a number of seconds from 0.001 to 3600; using 10"},
        {"ReservedNotANumber", "ReservedDescriptors=many",
         "[STATUS] ReservedDescriptors=\"many\" is not a number from 0 to 1000000; using 64"},
        {"RetentionNegative", "RetentionDays=-1",
         "[STATUS] RetentionDays=\"-1\" is not a number of days from 0 (keep all) to 36500; using 365"},
        {"RetentionTooLong", "RetentionDays=36501",
         "[STATUS] RetentionDays=\"36501\" is not a number of days from 0 (keep all) to 36500; using 365"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir dir;
        dir.write("pelnor.ini", std::string("[STATUS]\n") + c.lines + "\n");
        const auto read = ReadStatusSettings(dir.path());
        // ASSERT ends the whole test at the first row with a wrong count, so problems[0] below is
        // never read from an empty list.
        ASSERT_EQ(read.problems.size(), 1u);
        // Every message is prefixed with the ini file's path and ": ".
        EXPECT_EQ(read.problems[0], (dir / "pelnor.ini").string() + ": " + c.problem);
        EXPECT_EQ(read.settings.port, 7731);
        EXPECT_EQ(read.settings.bindAddress, "127.0.0.1");
        EXPECT_FALSE(read.settings.https());
        EXPECT_EQ(read.settings.retentionDays, 365);
    }
}

TEST(StatusSettings, LoopbackAddresses) {
    // Any 127.x.x.x address, ::1 and the name localhost count as loopback; wildcard addresses, a
    // LAN address, an empty string and other names do not.
    for (const char* address : {"127.0.0.1", "127.8.0.1", "::1", "localhost"})
        EXPECT_TRUE(status::IsLoopback(address)) << address;
    for (const char* address : {"0.0.0.0", "192.168.0.5", "::", "", "local"})
        EXPECT_FALSE(status::IsLoopback(address)) << address;
}

}  // namespace
