/*
 * Checks LogLimiter, which lets each LogKind write a budget of lines per window and then counts
 * the rest into one summary line, and LogText, which turns code page 1252 text into escaped UTF-8.
 * The fixture gives each test a fresh limiter whose log callback appends every line to lines.
 * Times are passed in as explicit offsets from start, so each test sets exactly when a window
 * ends.
 */
#include "termlib/log_limiter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using termlib::LogKind;
using termlib::LogLimiter;
using namespace std::chrono_literals;

class LogLimiterTest : public ::testing::Test {
protected:
    LogLimiterTest() {
        m_config.log = [this](std::string_view line) { lines.emplace_back(line); };
    }
    std::vector<std::string> lines;
    LogLimiter::Clock::time_point start = LogLimiter::Clock::now();

private:
    termlib::ServerConfig m_config;

protected:
    LogLimiter limiter{m_config};
};

TEST_F(LogLimiterTest, WritesTheBudgetThenCountsAndSumsUpWhenTheWindowEnds) {
    for (int i = 0; i < 25; ++i) limiter.write(LogKind::Refused, "refused " + std::to_string(i), start + 1ms * i);
    ASSERT_EQ(lines.size(), LogLimiter::kBudget);
    EXPECT_EQ(lines.back(), "refused 9");

    // The window is measured from the first write at start. One millisecond before start + kWindow
    // nothing is summed up; at exactly start + kWindow the count of 15 comes out as one line.
    limiter.flush(start + LogLimiter::kWindow - 1ms);  // not yet over
    EXPECT_EQ(lines.size(), LogLimiter::kBudget);
    limiter.flush(start + LogLimiter::kWindow);
    ASSERT_EQ(lines.size(), LogLimiter::kBudget + 1);
    EXPECT_EQ(lines.back(), "15 more connections refused in the last 10 s, not logged one by one");

    limiter.write(LogKind::Refused, "after", start + LogLimiter::kWindow + 1ms);  // a new window, a new budget
    EXPECT_EQ(lines.back(), "after");
}

TEST_F(LogLimiterTest, EachKindHasItsOwnBudget) {
    // kBudget + 5 Connected lines use up only that kind's budget, so Disconnected still writes at
    // once. flushAll then sums up the 5 counted Connected lines without waiting for a window to
    // end.
    for (std::size_t i = 0; i < LogLimiter::kBudget + 5; ++i) limiter.write(LogKind::Connected, "in", start);
    limiter.write(LogKind::Disconnected, "out", start);
    EXPECT_EQ(lines.back(), "out");
    limiter.flushAll();
    EXPECT_EQ(lines.back(), "5 more terminals connected in the last 10 s, not logged one by one");
}

TEST_F(LogLimiterTest, ALineAfterAQuietWindowSumsUpTheLastOneFirst) {
    for (std::size_t i = 0; i < LogLimiter::kBudget + 2; ++i) limiter.write(LogKind::Dropped, "drop", start);
    // Two windows later, with no flush in between, write itself first emits the pending summary of
    // the 2 extra lines and then the new line, so the summary sits second to last.
    limiter.write(LogKind::Dropped, "later", start + 2 * LogLimiter::kWindow);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "2 more dropped items or connections in the last 10 s, not logged one by one");
    EXPECT_EQ(lines.back(), "later");
}

// One LogText case: name labels the generated test, cp1252 holds the input bytes and shown the
// expected text.
struct TextCase {
    const char* name;
    std::string cp1252;
    std::string shown;
};

class LogTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(LogTextTest, ShowsATerminalsTextSafelyAndReadably) {
    EXPECT_EQ(termlib::LogText(GetParam().cp1252), GetParam().shown);
}

// Quote and backslash are escaped, so a typed backslash sequence is doubled and cannot pass for an
// escaped control byte. Controls, DEL and the undefined bytes become \xNN with uppercase hex. The
// Controls input is built with an explicit length of 6 so its embedded NUL is kept.
INSTANTIATE_TEST_SUITE_P(
    Cases, LogTextTest,
    ::testing::Values(TextCase{"Plain", "CAIXA 1", "CAIXA 1"}, TextCase{"Accented", "Balc\xE3o", "Balc\xC3\xA3o"},
                      TextCase{"EuroAndQuotes", "\x80\x93", "\xE2\x82\xAC\xE2\x80\x9C"},
                      TextCase{"QuoteAndBackslash", "a\"b\\c", "a\\\"b\\\\c"},
                      TextCase{"TypedEscapeStaysDistinct", "\\x0A", "\\\\x0A"},
                      TextCase{"Controls", std::string("a\nb\0c\x7F", 6), "a\\x0Ab\\x00c\\x7F"},
                      TextCase{"UndefinedBytes", "\x81\x8D\x8F\x90\x9D", "\\x81\\x8D\\x8F\\x90\\x9D"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
