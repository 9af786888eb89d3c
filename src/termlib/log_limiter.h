#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "termlib/server_config.h"

namespace termlib {

// The kinds of log line a peer can cause; each kind has its own budget.
enum class LogKind { Connected, Disconnected, Refused, Dropped, Closed, Other };

// Keeps the log readable whatever the peers do: per kind, the first kBudget lines of a window are
// written, the rest only counted, and one line at the window's end says how many were left out.
// Used on the network thread only.
class LogLimiter final {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::size_t kBudget = 10;
    static constexpr std::chrono::seconds kWindow{10};

    explicit LogLimiter(const ServerConfig& config) : m_config(config) {}

    void write(LogKind kind, const std::string& line, Clock::time_point now = Clock::now());
    // Writes the summary of every window that has ended; call it about once a second.
    void flush(Clock::time_point now = Clock::now());
    // Writes every pending summary, ended or not: the server is stopping.
    void flushAll();

private:
    struct Window {
        Clock::time_point start{};
        std::size_t written = 0;
        std::size_t left = 0;
    };
    void summarise(LogKind kind, Window& window);

    const ServerConfig& m_config;
    std::array<Window, 6> m_windows{};
};

// A text from a terminal (a name) as a log line shows it: code page 1252 turned into UTF-8; control
// bytes, the five bytes the code page leaves undefined, backslash and quote escaped, so that no
// terminal can start a line, steer a console or fake the end of a quoted name.
[[nodiscard]] std::string LogText(std::string_view cp1252);

}  // namespace termlib
