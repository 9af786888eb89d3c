/*
 * Drives the exported C API of qx730pel end to end: calls made before any server exists, a start
 * that reads a settings file found through PELNOR_HOME, and a started library talking to one
 * sim::TerminalClient over loopback. The functions take no handle, so every test acts on the same
 * library state. A start needs a settings directory, then vInitialize, then tc_startserver. Items
 * arrive asynchronously, so checks on queued items retry through eventually, and results are
 * compared on their low byte only.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "child_process.h"
#include "qx730pel.h"
#include "sim/terminal_client.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using namespace termlib::wire;

constexpr auto kWait = 5s;

// Calls condition once, then again every millisecond until it holds or kWait (5 s) has passed. It
// returns false only after a failed check past the deadline.
bool eventually(const std::function<bool()>& condition) {
    const auto end = std::chrono::steady_clock::now() + kWait;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(1ms);  // polling cadence, bounded by the deadline
    }
    return true;
}

// A loopback listener holding a port; the library can only be told a port by its settings file, so a
// test takes one this way and frees it just before the library binds it. The port lies outside the
// system's own range, so no other test's connection takes it in between.
class Listener final {
public:
    // Tries loopback ports offered by FreeLoopbackPort until one bind and listen succeed, and
    // keeps that port in host byte order. After 20 failures the constructor throws.
    Listener() : m_fd(::socket(AF_INET, SOCK_STREAM, 0)) {
        for (int attempt = 0; attempt < 20; ++attempt) {
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = htons(static_cast<uint16_t>(testsupport::FreeLoopbackPort()));
            if (::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(m_fd, 1) == 0) {
                m_port = ntohs(address.sin_port);
                return;
            }
        }
        throw std::runtime_error("no loopback port");
    }
    ~Listener() { release(); }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;
    // Closes the socket once and marks it with -1, so the destructor's later call does nothing
    // after a test has released the port early.
    void release() {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
    }
    [[nodiscard]] uint16_t port() const { return m_port; }

private:
    int m_fd;
    uint16_t m_port = 0;
};

// Points PELNOR_HOME at a fresh directory holding the given qx730pel.ini.
class LibraryHome final {
public:
    // setenv overwrites PELNOR_HOME for the whole process, so the next vInitialize reads
    // qx730pel.ini from this directory.
    explicit LibraryHome(const std::string& ini) {
        m_dir.write("qx730pel.ini", ini);
        ::setenv("PELNOR_HOME", m_dir.path().c_str(), 1);
    }

private:
    testsupport::TempDir m_dir;
};

std::string settingsFor(uint16_t port) {
    return "[SERVER]\nPort=" + std::to_string(port) + "\nBindAddress=127.0.0.1\n";
}

TEST(LibraryBeforeStart, PollsReportNothingAndTheServerNeedsInitialisation) {
    int32_t tcid = -7, unused = -7, length = -7, code = -7;
    char* block = nullptr;
    EXPECT_EQ(bReceiveBarcode(&tcid, &unused, &block, &length) & 0xFF, 0);
    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(GetResponseCtr(&tcid, &code) & 0xFF, 0);
    stparam param{};
    stparam* p = &param;
    EXPECT_EQ(bReceiveParam(&p) & 0xFF, 0);
    stupdconfig upd{};
    stupdconfig* u = &upd;
    EXPECT_EQ(bReceiveUpdConfig(&u) & 0xFF, 0);
    stconfig config{};
    stconfig* c = &config;
    EXPECT_EQ(bReceiveConfig(&c) & 0xFF, 0);
    TabConectados table;
    // Filled with 0xFF, so the zeros read back in count, ids[0] and ids[1023] show that the call
    // wrote the table even with no server running.
    std::memset(&table, 0xFF, sizeof table);
    GetTabConectados(1, &table);
    EXPECT_EQ(table.count, 0);
    EXPECT_EQ(table.ids[0], 0);
    EXPECT_EQ(table.ids[1023], 0);
    EXPECT_EQ(bPedeConfig(1) & 0xFF, 0);
    EXPECT_EQ(bMandaParam(&param) & 0xFF, 0);
    EXPECT_EQ(bSendProdPrice(1, "a", 100, "b", 100) & 0xFF, 0);
    EXPECT_NE(dll_version(), 0u);
    EXPECT_EQ(tc_readyfd(), -1);  // no server, nothing to watch

    // tc_startserver before vInitialize fails with 0 and names vInitialize on stderr. The output
    // is captured to check that hint.
    testing::internal::CaptureStderr();
    EXPECT_EQ(tc_startserver(), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("vInitialize"), std::string::npos);
    vInitialize();  // with no server started, polls still report nothing
    EXPECT_EQ(GetResponseCtr(&tcid, &code) & 0xFF, 0);
}

TEST(LibraryStart, FailsWhileThePortIsTakenAndSucceedsOnRetry) {
    // The listener keeps the configured port bound, so the library's listen must fail with a
    // message naming the address and port.
    Listener taken;
    LibraryHome home(settingsFor(taken.port()));
    vInitialize();
    testing::internal::CaptureStderr();
    EXPECT_EQ(tc_startserver(), 0);
    const std::string reason = testing::internal::GetCapturedStderr();
    const std::string expected = "cannot listen on 127.0.0.1:" + std::to_string(taken.port());
    EXPECT_NE(reason.find(expected), std::string::npos) << reason;

    // tc_lasterror gives the same reason: whole with its length, or cut to the buffer with a NUL.
    std::array<char, 256> whole{};
    const int32_t length = tc_lasterror(whole.data(), int32_t(whole.size()));
    EXPECT_EQ(std::string(whole.data()).find(expected), 0u) << whole.data();
    EXPECT_EQ(length, int32_t(std::strlen(whole.data())));
    // Prefilled with 'x', so the NUL that ends the string at index 7 can only have come from
    // tc_lasterror. The call writes seven characters into the 8-byte buffer and still returns the
    // full length.
    std::array<char, 8> cut;
    cut.fill('x');
    EXPECT_EQ(tc_lasterror(cut.data(), int32_t(cut.size())), length);
    EXPECT_EQ(std::string(cut.data()), expected.substr(0, 7));
    // A null buffer of size 0 only asks for the length.
    EXPECT_EQ(tc_lasterror(nullptr, 0), length);

    // Once the port is free, the retry succeeds.
    taken.release();
    EXPECT_NE(tc_startserver(), 0);
    EXPECT_EQ(tc_lasterror(whole.data(), int32_t(whole.size())), 0);  // a start that succeeds clears it
    EXPECT_STREQ(whole.data(), "");
    EXPECT_NE(tc_startserver(), 0);  // already up
    sim::TerminalClient client;
    EXPECT_NO_THROW(client.open("127.0.0.1", taken.port(), "t", kWait));
}

TEST(LibrarySettings, ABadValueIsReportedAndTheDefaultUsed) {
    // MaxTerminals=5000 is rejected: the message quotes the raw value and names 1022 as the value
    // used instead.
    LibraryHome home("[SERVER]\nMaxTerminals=5000\n");
    testing::internal::CaptureStderr();
    vInitialize();
    const std::string messages = testing::internal::GetCapturedStderr();
    EXPECT_NE(messages.find("MaxTerminals=\"5000\""), std::string::npos) << messages;
    EXPECT_NE(messages.find("using 1022"), std::string::npos) << messages;
}

TEST(TCinetNtoa, WritesTheDottedTextWithItsNulIntoTheBuffer) {
    char buffer[20];
    std::memset(buffer, 'x', sizeof buffer);
    // The address goes in network byte order; with 20 bytes, the whole dotted text and its NUL
    // fit.
    TCinet_ntoa(htonl(0xC0A80014), buffer, 20);
    EXPECT_STREQ(buffer, "192.168.0.20");
    std::memset(buffer, 'x', sizeof buffer);
    // With room for 5, the call writes four characters and a NUL and leaves buffer[5] untouched.
    TCinet_ntoa(htonl(0xC0A80014), buffer, 5);
    EXPECT_STREQ(buffer, "192.");
    EXPECT_EQ(buffer[5], 'x');
}

// One started library and one terminal connected to it.
class Library : public ::testing::Test {
protected:
    // The port is found free, released and written into the settings just before the library binds
    // it. A failed start ends the test here in SetUp.
    void SetUp() override {
        Listener probe;
        const uint16_t port = probe.port();
        probe.release();
        m_home = std::make_unique<LibraryHome>(settingsFor(port));
        vInitialize();
        ASSERT_NE(tc_startserver(), 0);
        m_client.open("127.0.0.1", port, "CAIXA 1", kWait);
    }

    std::unique_ptr<LibraryHome> m_home;
    sim::TerminalClient m_client;
};

TEST_F(Library, ListsTheTerminalWithItsAddress) {
    TabConectados table{};
    // The comma operator refreshes the table and then tests the count. The retry covers the
    // library registering the connection asynchronously.
    ASSERT_TRUE(eventually([&] { return GetTabConectados(1, &table), table.count == 1; }));
    EXPECT_EQ(table.ids[0], m_client.terminalId());
    char text[20] = {};
    // addrs holds the address in the form TCinet_ntoa takes, so it prints back as 127.0.0.1.
    TCinet_ntoa(table.addrs[0], text, 20);
    EXPECT_STREQ(text, "127.0.0.1");

    m_client.close();
    // After the close, the slot is emptied and its id zeroed rather than left stale.
    ASSERT_TRUE(eventually([&] { return GetTabConectados(1, &table), table.count == 0; }));
    EXPECT_EQ(table.ids[0], 0);
}

TEST_F(Library, TellsTheNameFromTheHelloCutToTheBuffer) {
    char name[32];
    std::memset(name, 'x', sizeof name);
    // Returns 1 and writes the name from the hello with its NUL; the 'x' fill shows where writing
    // stopped.
    EXPECT_EQ(GetTerminalName(m_client.terminalId(), name, sizeof name), 1);
    EXPECT_STREQ(name, "CAIXA 1");

    std::memset(name, 'x', sizeof name);
    // A 4-byte buffer holds three characters plus the NUL, and name[4] stays 'x'.
    EXPECT_EQ(GetTerminalName(m_client.terminalId(), name, 4), 1);
    EXPECT_STREQ(name, "CAI");
    EXPECT_EQ(name[4], 'x');

    std::memset(name, 'x', sizeof name);
    // An unknown id returns 0 and still writes an empty string. A null buffer or a zero size also
    // returns 0.
    EXPECT_EQ(GetTerminalName(m_client.terminalId() + 1000, name, sizeof name), 0);
    EXPECT_EQ(name[0], '\0');
    EXPECT_EQ(GetTerminalName(m_client.terminalId(), nullptr, 10), 0);
    EXPECT_EQ(GetTerminalName(m_client.terminalId(), name, 0), 0);

    const int32_t id = m_client.terminalId();
    m_client.close();
    // Once the terminal is gone, its name is no longer found.
    ASSERT_TRUE(eventually([&] { return GetTerminalName(id, name, sizeof name) == 0; }));
    EXPECT_EQ(name[0], '\0');
}

TEST_F(Library, HandsTheQueryBlockAndSendsTheAnswer) {
    m_client.send(Query{"0789"});
    int32_t tcid = 0, unused = -1, length = 0;
    char* block = nullptr;
    // Retries until the library has queued the query; the low byte is nonzero when a block was
    // handed over.
    ASSERT_TRUE(eventually([&] { return (bReceiveBarcode(&tcid, &unused, &block, &length) & 0xFF) != 0; }));
    EXPECT_EQ(tcid, m_client.terminalId());
    EXPECT_EQ(length, 4);
    ASSERT_NE(block, nullptr);
    // The code starts at block + 1, and length counts only its characters: 4 for "0789". A NUL at
    // block[1023] shows the block spans at least 1024 bytes.
    EXPECT_STREQ(block + 1, "0789");
    EXPECT_EQ(block[1023], '\0');

    char description[101] = "Caf\xE9";
    char price[101];
    std::memset(price, '5', sizeof price);  // no NUL within the capacity: 100 bytes travel
    // Both lengths are capacities. The description ends at its NUL, while the price has none
    // within 100 bytes and is sent as exactly 100 bytes.
    bSendProdPrice(tcid, description, 100, price, 100);
    std::memset(description, 0, sizeof description);  // copied during the call
    const auto answer = m_client.receive(kWait);
    ASSERT_TRUE(answer && std::holds_alternative<Answer>(*answer));
    EXPECT_EQ(std::get<Answer>(*answer).description, "Caf\xE9");
    EXPECT_EQ(std::get<Answer>(*answer).price, std::string(100, '5'));
}

// Polls one descriptor for input for up to the given milliseconds; 0 only looks, without waiting.
bool readableWithin(int descriptor, int milliseconds) {
    pollfd p{descriptor, POLLIN, 0};
    return ::poll(&p, 1, milliseconds) == 1 && (p.revents & POLLIN) != 0;
}

TEST_F(Library, TheReadyDescriptorWakesAPollerForEachWaitingQueryUntilTaken) {
    // The descriptor stays readable while a query waits, so a caller can sleep in poll on it
    // instead of calling bReceiveBarcode in a loop.
    const int ready = tc_readyfd();
    ASSERT_GE(ready, 0);
    EXPECT_EQ(tc_readyfd(), ready);  // the same one every time
    EXPECT_FALSE(readableWithin(ready, 0));

    m_client.send(Query{"1"});
    m_client.send(Query{"2"});
    ASSERT_TRUE(readableWithin(ready, 5000));  // sleeps in poll until the query is there
    int32_t tcid = 0, unused = 0, length = 0;
    char* block = nullptr;
    std::vector<std::string> codes;
    // Each pass first requires the descriptor to be readable. A take that returns 0 just loops,
    // and the two codes must come out in the order sent.
    while (codes.size() < 2) {
        ASSERT_TRUE(readableWithin(ready, 5000)) << "a waiting query did not keep it readable";
        if ((bReceiveBarcode(&tcid, &unused, &block, &length) & 0xFF) != 0) codes.emplace_back(block + 1);
    }
    EXPECT_EQ(codes, (std::vector<std::string>{"1", "2"}));
    EXPECT_FALSE(readableWithin(ready, 0));

    // An empty code waits like any other: the caller takes it and decides.
    m_client.send(Query{""});
    ASSERT_TRUE(readableWithin(ready, 5000));
    ASSERT_NE(bReceiveBarcode(&tcid, &unused, &block, &length) & 0xFF, 0);
    // The empty code reports length 0; once it is taken, the descriptor is quiet again.
    EXPECT_EQ(length, 0);
    EXPECT_FALSE(readableWithin(ready, 0));
}

TEST_F(Library, ExchangesRecordsThroughThePointerVariable) {
    // The terminal must receive a RecordRequest for Param.
    bPedeParam(m_client.terminalId());
    auto request = m_client.receive(kWait);
    ASSERT_TRUE(request && std::holds_alternative<RecordRequest>(*request));
    EXPECT_EQ(std::get<RecordRequest>(*request).kind, RecordKind::Param);

    // The fields in order are tcid 0, dynamicip 2 and findserver 1. The library puts the sender's
    // id in place of tcid, as checked below.
    stparam sent{0, 2, 1};
    m_client.send(Record{RecordKind::Param, std::string(reinterpret_cast<const char*>(&sent), sizeof sent)});
    // A null buffer takes nothing: the record waits for a call that can hold it.
    stparam* none = nullptr;
    stupdconfig* noneUpd = nullptr;
    // Neither a null pointer nor a call for another record kind takes the waiting Param record.
    EXPECT_EQ(bReceiveParam(nullptr) & 0xFF, 0);
    EXPECT_EQ(bReceiveUpdConfig(&noneUpd) & 0xFF, 0);
    stparam buffer{};
    stparam* pointer = &buffer;
    // Each retry first checks that a pointer variable holding null still takes nothing, then tries
    // the real buffer until the record has arrived.
    ASSERT_TRUE(eventually([&] {
        EXPECT_EQ(bReceiveParam(&none) & 0xFF, 0);
        return (bReceiveParam(&pointer) & 0xFF) != 0;
    }));
    // The record is copied into the caller's struct, and the pointer variable still points at it.
    EXPECT_EQ(pointer, &buffer);
    EXPECT_EQ(buffer.tcid, m_client.terminalId());
    EXPECT_EQ(buffer.dynamicip, 2);
    EXPECT_EQ(buffer.findserver, 1);

    stconfig config{};
    config.tcid = m_client.terminalId();
    // 17 bytes copy the text together with its NUL.
    std::memcpy(config.text1, "Consulte o Preco", 17);
    std::memset(config.servip, 'z', sizeof config.servip);  // a full field travels as it is
    config.timeexi = 44;
    bMandaConfig(&config);
    // Zeroing after the call shows that bMandaConfig had already taken the bytes.
    std::memset(&config, 0, sizeof config);
    const auto record = m_client.receive(kWait);
    ASSERT_TRUE(record && std::holds_alternative<Record>(*record));
    stconfig got{};
    // The record travels at the struct's exact size, so it can be copied back field for field.
    ASSERT_EQ(std::get<Record>(*record).bytes.size(), sizeof got);
    std::memcpy(&got, std::get<Record>(*record).bytes.data(), sizeof got);
    EXPECT_STREQ(got.text1, "Consulte o Preco");
    EXPECT_EQ(std::string(got.servip, 22), std::string(22, 'z'));
    EXPECT_EQ(got.timeexi, 44);
}

TEST_F(Library, QueuesResponsesWithTheStatusRightAfter390) {
    // A 390 response carries a status, which is queued as its own item right after the 390. The
    // three responses sent therefore yield four items: 386, 390, 3, 388.
    m_client.send(Response{386, 0});
    m_client.send(Response{390, 3});
    m_client.send(Response{388, 0});
    std::vector<std::pair<int32_t, int32_t>> got;
    ASSERT_TRUE(eventually([&] {
        // Each try drains everything waiting and adds it to got, so items from earlier tries
        // count.
        int32_t tcid = 0, code = 0;
        while (GetResponseCtr(&tcid, &code) & 0xFF) got.emplace_back(tcid, code);
        return got.size() == 4;
    }));
    const int32_t id = m_client.terminalId();
    EXPECT_EQ(got, (std::vector<std::pair<int32_t, int32_t>>{{id, 386}, {id, 390}, {id, 3}, {id, 388}}));
}

}  // namespace
