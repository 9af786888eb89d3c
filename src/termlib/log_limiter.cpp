#include "termlib/log_limiter.h"

#include <cstdio>

namespace termlib {
namespace {

constexpr std::array<const char*, 6> kSummaryNouns{
    "terminals connected", "disconnections", "connections refused", "dropped items or connections",
    "connections closed by the server", "other events"};

// The code page's 0x80 to 0x9F as Unicode; 0 where it leaves a byte undefined.
constexpr std::array<char16_t, 32> kHighControls{
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

}  // namespace

void LogLimiter::write(LogKind kind, const std::string& line, Clock::time_point now) {
    Window& window = m_windows[std::size_t(kind)];
    if (now - window.start >= kWindow) {
        summarise(kind, window);
        window = {now, 0, 0};
    }
    if (window.written < kBudget) {
        ++window.written;
        writeLog(m_config, line);
    } else {
        ++window.left;
    }
}

void LogLimiter::flush(Clock::time_point now) {
    for (std::size_t kind = 0; kind < m_windows.size(); ++kind) {
        Window& window = m_windows[kind];
        if (window.left > 0 && now - window.start >= kWindow) {
            summarise(LogKind(kind), window);
            window = {now, 0, 0};
        }
    }
}

void LogLimiter::flushAll() {
    for (std::size_t kind = 0; kind < m_windows.size(); ++kind) summarise(LogKind(kind), m_windows[kind]);
}

void LogLimiter::summarise(LogKind kind, Window& window) {
    if (window.left == 0) return;
    writeLog(m_config, std::to_string(window.left) + " more " + kSummaryNouns[std::size_t(kind)] + " in the last " +
                           std::to_string(kWindow.count()) + " s, not logged one by one");
    window.left = 0;
}

std::string LogText(std::string_view cp1252) {
    std::string out;
    out.reserve(cp1252.size());
    for (const char c : cp1252) {
        const auto byte = static_cast<unsigned char>(c);
        char32_t unicode = byte;
        if (byte >= 0x80 && byte < 0xA0) unicode = kHighControls[byte - 0x80];
        if (byte < 0x20 || byte == 0x7F || unicode == 0) {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            out += escaped;
        } else if (byte == '\\' || byte == '"') {
            out += '\\';
            out += c;
        } else {
            appendUtf8(out, unicode);
        }
    }
    return out;
}

}  // namespace termlib
