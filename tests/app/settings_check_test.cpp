// `pelnor-serverd --check` on settings folders good and bad: the exit status, and each reason named.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "child_process.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;

const std::filesystem::path kServer = PELNOR_SERVERD;
const std::filesystem::path kDemoDb = PELNOR_DEMODB;

// A port held open for the test's length, so that the check finds it taken.
class HeldPort final {
public:
    // Binding port 0 lets the system choose a free loopback port. Listening makes the port really
    // taken, and getsockname reads back which port was chosen.
    HeldPort() {
        m_socket = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // If bind, listen or getsockname fails, the constructor throws, so any HeldPort that
        // exists has a real, held port.
        if (::bind(m_socket, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(m_socket, 1) != 0 ||
            ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("cannot hold a loopback port");
        // sin_port is in network byte order, hence the ntohs.
        m_port = ntohs(address.sin_port);
    }
    ~HeldPort() { ::close(m_socket); }
    // Copying is deleted so that one socket is never closed twice.
    HeldPort(const HeldPort&) = delete;
    HeldPort& operator=(const HeldPort&) = delete;
    [[nodiscard]] int port() const { return m_port; }

private:
    int m_socket = -1;
    int m_port = 0;
};

// One settings folder and what the check must report: status is the expected exit code, and said
// and notSaid are substrings of stdout, expanded with the same placeholders as the files.
struct CheckCase {
    const char* name;
    // Files of the settings folder over the good ones; "{db}" the demo database, "{port}" and "{console}"
    // ports free a moment ago, "{held}" a port another program holds, "{dir}" the folder.
    std::map<std::string, std::string> files;
    int status;
    std::vector<std::string> said;     // each somewhere in the output
    std::vector<std::string> notSaid;  // none of these
    // Makes gtest print a failing parameter by its name instead of as raw bytes.
    friend void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }
};

class SettingsCheck : public ::testing::TestWithParam<CheckCase> {
protected:
    // The demo database is made once for the whole suite, and every case's caminho.ini points at
    // that same file through {db}.
    static void SetUpTestSuite() {
        shop = std::make_unique<testsupport::TempDir>();
        const auto made = testsupport::Run(kDemoDb, {(shop->path() / "demo.fdb").string(), "--products", "50"});
        ASSERT_EQ(made.status, 0) << made.errors;
    }
    static void TearDownTestSuite() { shop.reset(); }

    // Replaces every occurrence of each placeholder, e.g. "Port={port}\n" with {port} mapped to
    // "40123" gives "Port=40123\n". Unknown braces are left as they are.
    static std::string expand(std::string text, const std::map<std::string, std::string>& values) {
        for (const auto& [name, value] : values)
            for (size_t at; (at = text.find(name)) != std::string::npos;) text.replace(at, name.size(), value);
        return text;
    }

    static std::unique_ptr<testsupport::TempDir> shop;
};
// Static members are shared by all cases; TearDownTestSuite releases the folder after the last
// case.
std::unique_ptr<testsupport::TempDir> SettingsCheck::shop;

TEST_P(SettingsCheck, SaysWhatIsInEffectAndEveryReason) {
    const CheckCase& c = GetParam();
    testsupport::TempDir home;
    // A fresh port is held for each case, so {held} is taken while the check runs and is released
    // when the case ends.
    HeldPort held;
    const std::map<std::string, std::string> values{
        {"{db}", (shop->path() / "demo.fdb").string()},
        {"{port}", std::to_string(testsupport::FreeLoopbackPort())},
        {"{console}", std::to_string(testsupport::FreeLoopbackPort())},
        {"{held}", std::to_string(held.port())},
        {"{dir}", home.path().string()},
    };
    // Together these defaults make a good folder. A case's entry with the same name replaces a
    // whole file, not single keys, and other names add new files.
    std::map<std::string, std::string> files{
        {"caminho.ini", "[DATABASEESTOQUE]\nCAMINHO={db}\nUSUARIO=SYSDBA\nSENHA=s3cret-word\n"},
        {"qx730pel.ini", "[SERVER]\nPort={port}\nBindAddress=127.0.0.1\n"},
        {"pelnor.ini", "[STATUS]\nPort=0\n"},
    };
    for (const auto& [name, text] : c.files) files[name] = text;
    // Each temporary stream is flushed and closed before the server is run.
    for (const auto& [name, text] : files) std::ofstream(home.path() / name) << expand(text, values);

    // PELNOR_HOME points the server at this folder. FIREBIRD_LOCK gives each run its own lock
    // directory inside it, so cases do not share engine lock files.
    const auto run =
        testsupport::Run(kServer, {"--check"},
                         {"PELNOR_HOME=" + home.path().string(), "FIREBIRD_LOCK=" + (home.path() / "lock").string()});
    // On a wrong status, both output streams are printed to show why.
    EXPECT_EQ(run.status, c.status) << run.output << run.errors;
    // Only stdout is searched; stderr never satisfies said or notSaid.
    for (const std::string& text : c.said)
        EXPECT_NE(run.output.find(expand(text, values)), std::string::npos) << expand(text, values) << "\n"
                                                                            << run.output;
    for (const std::string& text : c.notSaid)
        EXPECT_EQ(run.output.find(expand(text, values)), std::string::npos) << expand(text, values) << "\n"
                                                                            << run.output;
}

const CheckCase kCases[] = {
    {"Good",
     {},
     0,
     {"[DATABASEESTOQUE] CAMINHO={db}  (line 2)", "[DATABASEESTOQUE] SENHA=********  (line 4)",
      "[SERVER] Port={port}  (line 2)", "[SERVER] IdleTimeout=60  (default)", "[STATUS] Port=0  (line 2)",
      "ok: the database opens: {db} as SYSDBA", "ok: the price query gives ", "ok: the web console is off",
      "ok: the terminal server starts", "pelnor-serverd --check: no problems"},
     {"s3cret-word", "problem:"}},
    {"TheDatabaseIsNotThere",
     {{"caminho.ini", "[DATABASEESTOQUE]\nCAMINHO={dir}/gone.fdb\nUSUARIO=SYSDBA\nSENHA=x\n"}},
     1,
     {"problem: the database does not open: ", "gone.fdb"},
     {"ok: the database opens"}},
    {"ABindAddressThatNamesNoAddress",
     {{"qx730pel.ini", "[SERVER]\nPort={port}\nBindAddress=999.1.1.1\n"}},
     1,
     {"[SERVER] BindAddress=999.1.1.1  (line 3)",
      "problem: the terminal server does not start: bad bind address \"999.1.1.1\" (BindAddress)"},
     {}},
    {"TheTerminalPortIsTaken",
     {{"qx730pel.ini", "[SERVER]\nPort={held}\nBindAddress=127.0.0.1\n"}},
     1,
     {"problem: the terminal server does not start: cannot listen on 127.0.0.1:{held}"},
     {}},
    {"TheConsolePortIsTaken",
     {{"pelnor.ini", "[STATUS]\nPort={held}\n"}},
     1,
     {"problem: the console cannot listen on 127.0.0.1:{held}"},
     {}},
    {"AWeakTokenAndAnOpenAddress",
     {{"pelnor.ini", "[STATUS]\nPort={console}\nBindAddress=0.0.0.0\nToken=aaaaaaaaaaaaaaaaaaaa\n"}},
     1,
     {"[STATUS] Token=********  (line 4)", "problem: the web console would not start: ", "too easy to guess"},
     {"aaaaaaaaaaaaaaaaaaaa"}},
    {"ACertificateWithoutItsKey",
     {{"pelnor.ini", "[STATUS]\nPort={console}\nCertificate={dir}/none.pem\nKey={dir}/none.key\n"}},
     1,
     {"problem: the console's certificate and key do not load: "},
     {}},
    {"AnEventOnTheEmbeddedEngine",
     {{"pelnor.ini", "[STATUS]\nPort=0\n[RELOAD]\nEvent=pelnor_prices\n"}},
     1,
     {"[RELOAD] Event=pelnor_prices  (line 4)", "opens in the embedded engine, whose events reach no other program"},
     {}},
    {"WindowsLineEndsAByteOrderMarkAndAShortInterval",
     {{"pelnor.ini", "\xEF\xBB\xBF[RELOAD]\r\nInterval=5\r\n[STATUS]\r\nPort=0\r\n"}},
     1,
     {"[RELOAD] Interval=10  (line 2)", "problem: pelnor.ini: [RELOAD] Interval=\"5\" is below the shortest interval"},
     {}},
};

// Each test is named after its case, so every name must be unique and a valid gtest name.
INSTANTIATE_TEST_SUITE_P(Folders, SettingsCheck, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
