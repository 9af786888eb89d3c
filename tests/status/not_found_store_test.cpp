/*
 * Exercises NotFoundStore, which counts answers per code and day into a database file. add only
 * queues counts in memory (health().waiting). They are written by writeNow, by a timer every
 * flushInterval, or when the store is destroyed. list answers through a callback that arrives on
 * this thread's event loop, so the tests pump events until it comes. health reports ok, problem,
 * waiting, lost, failures and codes, and setLog receives lines. The cases cover reopening,
 * periods, paging, long codes, an unopenable path, a full store, retention, damaged or deleted
 * files and a full disk.
 */
#include "status/not_found_store.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <QCoreApplication>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>

#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using status::NotFoundListRequest;
using status::NotFoundPage;
using status::NotFoundStore;
using Clock = std::chrono::system_clock;

// A fixed time of 20,000 days and 12 hours after the system clock's epoch, which is noon of a day.
// Adding seconds to it stays on that day, and subtracting whole days lands on other days.
const Clock::time_point kNoon = Clock::time_point(std::chrono::hours(24 * 20'000 + 12));

// "C" + 7 as "C7" (written out: g++ 12 warns falsely about the operator+ of a literal and a temporary).
std::string Code(const char* prefix, int number) {
    return std::string(prefix).append(std::to_string(number));
}

// Runs this thread's events (where the store hands its results back) until the condition holds.
bool Pump(const std::function<bool()>& condition, std::chrono::milliseconds limit = 10s) {
    // steady_clock is used so that changes of the wall clock neither stretch nor cut the limit.
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        // Handles queued events for at most 10 ms per turn, so the condition is checked again
        // often.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Asks for a list and waits for its callback. If list returns false, or no answer arrives within
// Pump's limit, the test fails through EXPECT and an empty page with the error "no answer" is
// returned.
NotFoundPage List(NotFoundStore& store, NotFoundListRequest request = {}) {
    std::optional<NotFoundPage> page;
    EXPECT_TRUE(store.list(request, [&](NotFoundPage p) { page = std::move(p); }));
    EXPECT_TRUE(Pump([&] { return page.has_value(); }));
    return page.value_or(NotFoundPage{{}, 0, "no answer"});
}

// Returns the count of one code in the page, or 0 when the code is absent, so absent and zero look
// the same here.
int64_t CountOf(const NotFoundPage& page, const std::string& code) {
    for (const auto& c : page.codes)
        if (c.code == code) return c.count;
    return 0;
}

// The store's log lines, as they come back to this thread.
struct Log {
    std::vector<std::string> lines;
    std::function<void(const std::string&)> sink() {
        return [this](const std::string& line) { lines.push_back(line); };
    }
    // Counts the lines that contain part; the tests use it to check that a problem is reported
    // only once.
    [[nodiscard]] int count(const std::string& part) const {
        int n = 0;
        for (const auto& line : lines) n += line.find(part) != std::string::npos;
        return n;
    }
    bool waitFor(const std::string& part) {
        return Pump([&] { return count(part) > 0; });
    }
};

// A 50 ms interval makes the timer write, and retry after failures, many times within one pump.
NotFoundStore::Options Quick() {
    NotFoundStore::Options options;
    options.flushInterval = 50ms;
    return options;
}

// The count is the number of adds, not a sum of the second argument: "789" is added three times.
// That argument comes back as lastTerminal, 6 from the latest add. first and last are kNoon and
// kNoon+3s across the reopen. Codes are ordered by count, so "789" (3) comes before "123" (1).
TEST(NotFoundStore, CountsPerCodeAcrossAReopenWithoutAnExplicitWrite) {
    testsupport::TempDir dir;
    const auto file = dir / "nf.sqlite";
    {
        NotFoundStore store(file);
        store.add("789", 3, kNoon);
        store.add("123", 4, kNoon + 1s);
        store.add("789", 5, kNoon + 2s);
    }  // the end writes the batch
    NotFoundStore store(file);
    store.add("789", 6, kNoon + 3s);
    const auto page = List(store);
    EXPECT_EQ(page.error, "");
    ASSERT_EQ(page.codes.size(), 2u);
    EXPECT_EQ(page.total, 2);
    EXPECT_EQ(page.codes[0].code, "789");
    EXPECT_EQ(page.codes[0].count, 3);
    EXPECT_EQ(page.codes[0].first, kNoon);
    EXPECT_EQ(page.codes[0].last, kNoon + 3s);
    EXPECT_EQ(page.codes[0].lastTerminal, 6);
    EXPECT_EQ(page.codes[1].code, "123");
    EXPECT_EQ(page.codes[1].count, 1);
}

// The end of the program writes what waits, however long before the next timed write.
TEST(NotFoundStore, TheBatchIsWrittenAtTheEnd) {
    testsupport::TempDir dir;
    NotFoundStore::Options slow;
    slow.flushInterval = 1h;
    {
        NotFoundStore store(dir / "nf.sqlite", slow);
        ASSERT_TRUE(store.writeNow());  // open, nothing waiting
        for (int i = 0; i < 500; ++i) store.add(Code("C", i % 50), 1, kNoon + std::chrono::seconds(i));
        // 500 adds over 50 codes leave 50 waiting, so waiting counts distinct codes in the batch,
        // not adds.
        EXPECT_EQ(store.health().waiting, 50u);
    }
    NotFoundStore store(dir / "nf.sqlite");
    // No start of period, offset 0 and limit 1000: enough for all 50 codes.
    const auto page = List(store, {std::nullopt, 0, 1000});
    EXPECT_EQ(page.total, 50);
    int64_t sum = 0;
    for (const auto& c : page.codes) sum += c.count;
    EXPECT_EQ(sum, 500);
}

// While the program runs, the store's own timer writes the batch: another store on the same file sees it.
TEST(NotFoundStore, TheTimerWritesTheBatchWhileRunning) {
    testsupport::TempDir dir;
    NotFoundStore store(dir / "nf.sqlite", Quick());
    store.add("555", 1, kNoon);
    store.add("555", 2, kNoon + 1s);
    NotFoundStore other(dir / "nf.sqlite");
    // A second store on the same file is asked again and again until it shows both adds, which
    // only the first store's timer can have written. Then nothing waits any more.
    EXPECT_TRUE(Pump([&] { return CountOf(List(other), "555") == 2; }, 5s));
    EXPECT_EQ(store.health().waiting, 0u);
}

TEST(NotFoundStore, APeriodCountsOnlyItsDays) {
    testsupport::TempDir dir;
    NotFoundStore store(dir / "nf.sqlite");
    // With a period starting 6 days before kNoon, both answers 10 days old fall outside. BOTH
    // keeps 2 answers (3 days before and kNoon), first moves to 3 days before, and lastTerminal is
    // 7. Without a period BOTH counts 3 and comes first.
    store.add("OLD", 1, kNoon - 24h * 10);
    store.add("BOTH", 1, kNoon - 24h * 10);
    store.add("BOTH", 2, kNoon - 24h * 3);
    store.add("BOTH", 7, kNoon);
    EXPECT_TRUE(store.writeNow());
    const auto week = List(store, {kNoon - 24h * 6, 0, 100});
    ASSERT_EQ(week.codes.size(), 1u);
    EXPECT_EQ(week.total, 1);
    EXPECT_EQ(week.codes[0].code, "BOTH");
    EXPECT_EQ(week.codes[0].count, 2);
    EXPECT_EQ(week.codes[0].first, kNoon - 24h * 3);
    EXPECT_EQ(week.codes[0].lastTerminal, 7);
    const auto all = List(store);
    EXPECT_EQ(all.total, 2);
    ASSERT_EQ(all.codes.size(), 2u);
    EXPECT_EQ(all.codes[0].count, 3);
}

TEST(NotFoundStore, ListsComeInPagesOfBoundedSize) {
    testsupport::TempDir dir;
    NotFoundStore store(dir / "nf.sqlite");
    // Code Ci is answered i times: the order by count is C5, C4, ... C1.
    for (int i = 1; i <= 5; ++i)
        for (int n = 0; n < i; ++n) store.add(Code("C", i), 1, kNoon);
    // The order by count is C5..C1. Offset 1 with limit 2 skips C5 and gives C4 and C3, while
    // total stays 5, the number of all codes. Offset 5 equals total and gives an empty page. After
    // 1500 more codes, a limit of a million is cut to kMaxListLimit.
    const auto page = List(store, {std::nullopt, 1, 2});
    EXPECT_EQ(page.total, 5);
    ASSERT_EQ(page.codes.size(), 2u);
    EXPECT_EQ(page.codes[0].code, "C4");
    EXPECT_EQ(page.codes[1].code, "C3");
    EXPECT_TRUE(List(store, {std::nullopt, 5, 2}).codes.empty());
    for (int i = 0; i < 1500; ++i) store.add(Code("M", i), 1, kNoon);
    EXPECT_EQ(List(store, {std::nullopt, 0, 1'000'000}).codes.size(), size_t(NotFoundStore::kMaxListLimit));
}

TEST(NotFoundStore, CodesAreStoredAsUtf8AndLongOnesCutShort) {
    testsupport::TempDir dir;
    NotFoundStore store(dir / "nf.sqlite");
    // The expected text shows how input bytes are read: 0xE7 comes back as U+00E7 and 0x80 as
    // U+20AC, stored as UTF-8. Quotes and '<' are kept as they are.
    store.add("A\xE7\x80'\"<", 1, kNoon);
    // A code of 1022 bytes comes back as its first kMaxCodeBytes bytes followed by "...". One of
    // exactly kMaxCodeBytes bytes is kept whole.
    store.add(std::string(1022, '7'), 1, kNoon);
    store.add(std::string(NotFoundStore::kMaxCodeBytes, '8'), 1, kNoon);
    const auto page = List(store);
    EXPECT_EQ(CountOf(page, "A\u00E7\u20AC'\"<"), 1);
    EXPECT_EQ(CountOf(page, std::string(NotFoundStore::kMaxCodeBytes, '7') + "..."), 1);
    EXPECT_EQ(CountOf(page, std::string(NotFoundStore::kMaxCodeBytes, '8')), 1);  // at the bound: whole
}

// A file that cannot be opened is said once, however often it is tried; the answers wait, within their
// bound, and go into the file once it can be made.
TEST(NotFoundStore, AFileThatCannotBeOpenedIsReportedOnceAndTheAnswersWait) {
    testsupport::TempDir dir;
    NotFoundStore::Options options = Quick();
    options.maxWaiting = 3;
    // The folder "later" does not exist yet, so opening fails until it is made. maxWaiting 3
    // bounds the distinct codes kept in memory.
    NotFoundStore store(dir / "later" / "nf.sqlite", options);
    Log log;
    store.setLog(log.sink());
    // "1", "2" and "3" fill the three places and "4" is lost. The second "1" joins its waiting
    // entry, which is why "1" counts 2 later and the total is 3.
    for (const char* code : {"1", "2", "3", "4", "1"}) store.add(code, 1, kNoon);
    EXPECT_FALSE(store.writeNow());
    ASSERT_TRUE(log.waitFor("cannot open"));
    const auto health = store.health();
    EXPECT_FALSE(health.ok);
    EXPECT_NE(health.problem.find("later/nf.sqlite"), std::string::npos) << health.problem;
    EXPECT_EQ(health.waiting, 3u);
    EXPECT_EQ(health.lost, 1u);  // "4": no room
    EXPECT_NE(List(store).error, "");
    // 300 ms at a 50 ms interval allows several timed retries: failures passes 3, yet "cannot
    // open" is logged only once.
    Pump([] { return false; }, 300ms);  // several more attempts
    EXPECT_GT(store.health().failures, 3u);
    EXPECT_EQ(log.count("cannot open"), 1);

    // Once the folder exists, the next write succeeds, logs "is written again", and the three
    // waiting codes go in.
    std::filesystem::create_directory(dir / "later");
    EXPECT_TRUE(store.writeNow());
    ASSERT_TRUE(log.waitFor("is written again"));
    EXPECT_TRUE(store.health().ok);
    const auto page = List(store);
    EXPECT_EQ(page.total, 3);
    EXPECT_EQ(CountOf(page, "1"), 2);
}

TEST(NotFoundStore, AFullStoreCountsKnownCodesAndRefusesNewOnes) {
    testsupport::TempDir dir;
    NotFoundStore::Options options;
    // maxCodes 2: A and B are taken and C is lost. After the write, A on another day is still
    // counted (2 in all), but D is lost too. So lost is 2 and codes is 2, while ok is false with a
    // problem naming the limit, logged once.
    options.maxCodes = 2;
    NotFoundStore store(dir / "nf.sqlite", options);
    Log log;
    store.setLog(log.sink());
    store.add("A", 1, kNoon);
    store.add("B", 1, kNoon);
    store.add("C", 1, kNoon);
    EXPECT_TRUE(store.writeNow());
    store.add("A", 1, kNoon + 24h);  // a known code, another day
    store.add("D", 1, kNoon);
    EXPECT_TRUE(store.writeNow());
    const auto health = store.health();
    EXPECT_FALSE(health.ok);
    EXPECT_NE(health.problem.find("limit of 2 codes"), std::string::npos) << health.problem;
    EXPECT_EQ(health.codes, 2);
    EXPECT_EQ(health.lost, 2u);
    EXPECT_TRUE(log.waitFor("holds its limit of 2 codes"));
    EXPECT_EQ(log.count("holds its limit"), 1);
    const auto page = List(store);
    EXPECT_EQ(page.total, 2);
    EXPECT_EQ(CountOf(page, "A"), 2);
}

TEST(NotFoundStore, DaysOlderThanTheRetentionLeave) {
    testsupport::TempDir dir;
    // Times here are relative to now. With retentionDays 7, answers 30 days old leave and ones 2
    // days old stay. An add 8 days old is dropped as well, although it arrives after the store is
    // opened.
    const auto today = Clock::now();
    {
        NotFoundStore store(dir / "nf.sqlite");
        store.add("OLD", 1, today - 24h * 30);
        store.add("BOTH", 1, today - 24h * 30);
        store.add("BOTH", 1, today - 24h * 2);
    }
    NotFoundStore::Options options;
    options.retentionDays = 7;
    NotFoundStore store(dir / "nf.sqlite", options);
    store.add("NEW", 1, today);
    store.add("STALE", 1, today - 24h * 8);  // arrives late: it does not stay either
    EXPECT_TRUE(store.writeNow());
    const auto page = List(store);
    EXPECT_EQ(page.total, 2);
    EXPECT_EQ(CountOf(page, "BOTH"), 1);
    EXPECT_EQ(CountOf(page, "NEW"), 1);
    EXPECT_EQ(store.health().codes, 2);
}

// A damaged file found at the start is moved aside under a name the log gives, and a new one is used.
TEST(NotFoundStore, ADamagedFileIsMovedAsideAndANewOneStarted) {
    // Two kinds of damage. The first writes a file of 8192 'x' bytes. The second writes a store
    // with 3000 codes, then overwrites 16 KiB of it from offset 12 KiB. In both, the store must
    // move the file aside, log where, and start a new one.
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> damage;
    };
    const Case cases[] = {
        {"NotADatabase", [](const std::filesystem::path& file) { std::ofstream(file) << std::string(8192, 'x'); }},
        {"DamagedPages",
         [](const std::filesystem::path& file) {
             {
                 NotFoundStore store(file);
                 for (int i = 0; i < 3000; ++i) store.add(Code("CODE", i), 1, kNoon);
             }
             std::fstream bytes(file, std::ios::in | std::ios::out | std::ios::binary);
             bytes.seekp(3 * 4096);
             bytes << std::string(4 * 4096, '\xA5');
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir dir;
        const auto file = dir / "nf.sqlite";
        c.damage(file);
        NotFoundStore store(file);
        Log log;
        store.setLog(log.sink());
        store.add("NEW", 1, kNoon);
        EXPECT_TRUE(store.writeNow());
        ASSERT_TRUE(log.waitFor("is damaged"));
        // front() relies on the damage report being the first line logged.
        const std::string& line = log.lines.front();
        const auto at = line.find("moved aside to ");
        ASSERT_NE(at, std::string::npos) << line;
        // at + 15 skips the 15 characters of "moved aside to ", and the length runs up to "; a new
        // one", leaving only the path.
        const std::filesystem::path aside = line.substr(at + 15, line.find("; a new one") - at - 15);
        EXPECT_TRUE(std::filesystem::exists(aside)) << line;
        // The damaged file is moved within the same directory.
        EXPECT_EQ(aside.parent_path(), dir.path());
        const auto page = List(store);
        EXPECT_EQ(page.total, 1);
        EXPECT_EQ(CountOf(page, "NEW"), 1);
        EXPECT_TRUE(store.health().ok) << store.health().problem;
    }
}

// Deleting the file while the program runs starts a new one (docs: "delete it to start afresh"); the
// answers after the deletion are not written into the vanished file.
TEST(NotFoundStore, ADeletedFileIsNoticedAndANewOneStarted) {
    testsupport::TempDir dir;
    const auto file = dir / "nf.sqlite";
    NotFoundStore store(file, Quick());
    Log log;
    store.setLog(log.sink());
    store.add("BEFORE", 1, kNoon);
    ASSERT_TRUE(store.writeNow());
    // The file is removed after a successful write. The next writeNow notices this and makes a new
    // file holding only AFTER; BEFORE left with the removed file.
    std::filesystem::remove(file);
    store.add("AFTER", 1, kNoon);
    EXPECT_TRUE(store.writeNow());
    EXPECT_TRUE(log.waitFor("was deleted while in use"));
    EXPECT_TRUE(std::filesystem::exists(file));
    NotFoundStore other(file);
    const auto page = List(other);
    EXPECT_EQ(page.total, 1);
    EXPECT_EQ(CountOf(page, "AFTER"), 1);
}

// A tiny file system of our own, filled up: the write fails, is said, and nothing is lost once there is
// room again. Mounting needs root.
class TinyFileSystem : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipped unless the effective user id is 0. A failed mount skips too, and TearDown
        // unmounts only when m_mounted was set.
        if (::geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
        std::filesystem::create_directory(m_dir / "fs");
        // A 256 KiB tmpfs, small enough to fill in a moment.
        if (::mount("tmpfs", (m_dir / "fs").c_str(), "tmpfs", 0, "size=256k") != 0)
            GTEST_SKIP() << "cannot mount a tmpfs: " << std::strerror(errno);
        m_mounted = true;
    }
    void TearDown() override {
        // MNT_DETACH unmounts lazily, so the unmount is not refused if something still holds the
        // file system.
        if (m_mounted) ::umount2((m_dir / "fs").c_str(), MNT_DETACH);
    }
    [[nodiscard]] std::filesystem::path fs() const { return m_dir / "fs"; }

    // Fills the file system to the last byte.
    void fill() const {
        // Writes 4096-byte blocks, flushing each one, until a write fails for lack of space.
        std::ofstream filler(fs() / "filler", std::ios::binary);
        const std::string block(4096, '\0');
        while (filler.write(block.data(), std::streamsize(block.size()))) filler.flush();
    }

private:
    testsupport::TempDir m_dir;
    bool m_mounted = false;
};

TEST_F(TinyFileSystem, AFullDiskIsReportedAndNothingIsLostOnceThereIsRoom) {
    NotFoundStore store(fs() / "nf.sqlite", Quick());
    Log log;
    store.setLog(log.sink());
    store.add("FIRST", 1, kNoon);
    ASSERT_TRUE(store.writeNow()) << store.health().problem;
    fill();
    // 400 codes of about 95 bytes each cannot be written. All 400 wait and none is lost, so the
    // default bound on waiting holds them.
    for (int i = 0; i < 400; ++i) store.add(Code("CODE-", i) + std::string(90, 'x'), 1, kNoon);
    EXPECT_FALSE(store.writeNow());
    const auto health = store.health();
    EXPECT_FALSE(health.ok);
    EXPECT_NE(health.problem.find("full"), std::string::npos) << health.problem;
    EXPECT_EQ(health.waiting, 400u);
    EXPECT_EQ(health.lost, 0u);
    EXPECT_TRUE(log.waitFor("cannot write"));
    Pump([] { return false; }, 200ms);
    EXPECT_EQ(log.count("cannot write"), 1);

    // Removing the filler gives room again. The next write puts all 400 in beside FIRST, for a
    // total of 401.
    std::filesystem::remove(fs() / "filler");
    EXPECT_TRUE(store.writeNow()) << store.health().problem;
    EXPECT_TRUE(log.waitFor("is written again"));
    EXPECT_TRUE(store.health().ok);
    const auto page = List(store, {std::nullopt, 0, 1000});
    EXPECT_EQ(page.total, 401);
}

}  // namespace
