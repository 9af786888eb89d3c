/*
 * Checks how LimitLog thins repeated lines. bite(kind, line) writes the line at once for the first
 * bite of a kind in a period and only counts the ones after it. flush(period) writes one summary
 * per kind that bit again and starts a new period, so the next bite writes a whole line. For
 * example, 1000 bites give "closed 0" now and "999 more in the last minute" at the flush.
 */
#include "status/limit_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(LimitLog, WritesTheFirstBiteOfEachKindAtOnceAndSumsUpTheRestPerPeriod) {
    std::vector<std::string> lines;
    status::LimitLog log([&](const std::string& line) { lines.push_back(line); });
    for (int i = 0; i < 1000; ++i) log.bite("idle connections closed", "closed " + std::to_string(i));
    log.bite("requests over the size limit", "too big");
    EXPECT_EQ(lines, (std::vector<std::string>{"closed 0", "too big"}));
    log.flush("minute");
    EXPECT_EQ(lines.back(), "Web console: idle connections closed: 999 more in the last minute");
    EXPECT_EQ(lines.size(), 3u) << "a kind that bit once has nothing to sum up";
    log.flush("minute");
    EXPECT_EQ(lines.size(), 3u) << "a quiet period writes nothing";
    log.bite("idle connections closed", "closed again");
    EXPECT_EQ(lines.back(), "closed again") << "a new period starts with a whole line";
}

}  // namespace
