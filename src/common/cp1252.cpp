#include "common/cp1252.h"

#include <cstdint>
#include <cstdio>

#include "base/cp1252_table.h"

namespace common {
namespace {

using base::AppendUtf8;

std::optional<unsigned char> ByteOf(char32_t cp) {
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<unsigned char>(cp);
    for (size_t i = 0; i < base::kCp1252High.size(); ++i)
        if (base::kCp1252High[i] == cp) return static_cast<unsigned char>(0x80 + i);
    return std::nullopt;
}

// Decodes one UTF-8 character at pos; empty on a malformed sequence. A character written with more bytes
// than it needs ("\xC1\x81" for "A", "\xC0\x80" for NUL), a surrogate or a code beyond U+10FFFF is
// malformed too: otherwise a text could carry a byte it does not show.
std::optional<char32_t> Next(std::string_view s, size_t& pos) {
    static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};  // by length
    const auto b0 = static_cast<unsigned char>(s[pos]);
    size_t len = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xE ? 3 : (b0 >> 3) == 0x1E ? 4 : 0;
    if (len == 0 || pos + len > s.size()) return std::nullopt;
    char32_t cp = len == 1 ? b0 : len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
    for (size_t i = 1; i < len; ++i) {
        const auto b = static_cast<unsigned char>(s[pos + i]);
        if ((b & 0xC0) != 0x80) return std::nullopt;
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < kSmallest[len] || (cp >= 0xD800 && cp < 0xE000) || cp > 0x10FFFF) return std::nullopt;
    pos += len;
    return cp;
}

}  // namespace

std::string Cp1252ToUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (const char c : bytes) AppendUtf8(out, base::Cp1252CodePoint(static_cast<unsigned char>(c)));
    return out;
}

std::optional<std::string> Utf8ToCp1252(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (size_t pos = 0; pos < utf8.size();) {
        const auto cp = Next(utf8, pos);
        if (!cp) return std::nullopt;
        const auto byte = ByteOf(*cp);
        if (!byte) return std::nullopt;
        out += char(*byte);
    }
    return out;
}

std::string Utf8ToCp1252Lossy(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (size_t pos = 0; pos < utf8.size();) {
        const auto cp = Next(utf8, pos);
        if (!cp) ++pos;  // one byte of a malformed sequence
        const auto byte = cp ? ByteOf(*cp) : std::nullopt;
        out += byte ? char(*byte) : '?';
    }
    return out;
}

std::string CharacterName(char32_t character) {
    char code[16];
    std::snprintf(code, sizeof code, "U+%04X", unsigned(character));
    // A control character would show as nothing or break the line: its code alone names it.
    if (character < 0x20 || (character >= 0x7F && character < 0xA0) || character > 0x10FFFF ||
        (character >= 0xD800 && character < 0xE000))
        return code;
    std::string name = "\"";
    AppendUtf8(name, character);
    return name + "\" (" + code + ")";
}

std::optional<char32_t> FirstUnencodable(std::string_view utf8) {
    for (size_t pos = 0; pos < utf8.size();) {
        const auto cp = Next(utf8, pos);
        if (!cp) return U'\uFFFD';
        if (!ByteOf(*cp)) return *cp;
    }
    return std::nullopt;
}

}  // namespace common
