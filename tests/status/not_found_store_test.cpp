#include "status/not_found_store.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using status::NotFoundStore;
using Clock = std::chrono::system_clock;

const Clock::time_point kNoon = Clock::time_point(std::chrono::hours(24 * 20'000 + 12));

TEST(NotFoundStore, CountsPerCodeAcrossAReopenWithoutAnExplicitFlush) {
    testsupport::TempDir dir;
    const auto file = dir / "nf.sqlite";
    {
        NotFoundStore store(file);
        ASSERT_TRUE(store.ok()) << store.error();
        store.add("789", 3, kNoon);
        store.add("123", 4, kNoon + 1s);
        store.add("789", 5, kNoon + 2s);
    }  // the end writes the batch
    NotFoundStore store(file);
    store.add("789", 6, kNoon + 3s);
    const auto list = store.list(std::nullopt);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].code, "789");
    EXPECT_EQ(list[0].count, 3);
    EXPECT_EQ(list[0].first, kNoon);
    EXPECT_EQ(list[0].last, kNoon + 3s);
    EXPECT_EQ(list[0].lastTerminal, 6);
    EXPECT_EQ(list[1].code, "123");
    EXPECT_EQ(list[1].count, 1);
}

TEST(NotFoundStore, APeriodCountsOnlyItsDays) {
    testsupport::TempDir dir;
    NotFoundStore store(dir / "nf.sqlite");
    store.add("OLD", 1, kNoon - 24h * 10);
    store.add("BOTH", 1, kNoon - 24h * 10);
    store.add("BOTH", 2, kNoon - 24h * 3);
    store.add("BOTH", 7, kNoon);
    EXPECT_TRUE(store.flush());
    const auto week = store.list(kNoon - 24h * 6);
    ASSERT_EQ(week.size(), 1u);
    EXPECT_EQ(week[0].code, "BOTH");
    EXPECT_EQ(week[0].count, 2);
    EXPECT_EQ(week[0].first, kNoon - 24h * 3);
    EXPECT_EQ(week[0].lastTerminal, 7);
    EXPECT_EQ(store.list(std::nullopt).size(), 2u);
    EXPECT_EQ(store.list(std::nullopt)[0].count, 3);
}

TEST(NotFoundStore, CodesAreStoredAsUtf8FromCodePage1252) {
    testsupport::TempDir dir;
    NotFoundStore store(dir / "nf.sqlite");
    store.add("A\xE7\x80'\"<", 1, kNoon);
    const auto list = store.list(std::nullopt);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].code, "A\u00E7\u20AC'\"<");
}

TEST(NotFoundStore, AFileThatCannotBeOpenedIsReported) {
    testsupport::TempDir dir;
    NotFoundStore store(dir / "missing" / "nf.sqlite");
    EXPECT_FALSE(store.ok());
    EXPECT_NE(store.error().find("missing/nf.sqlite"), std::string::npos) << store.error();
    store.add("1", 1, kNoon);  // ignored, no crash
    EXPECT_TRUE(store.list(std::nullopt).empty());
}

}  // namespace
