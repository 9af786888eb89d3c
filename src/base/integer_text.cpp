/*
 * Parses text into a 64-bit integer within a given width. It skips spaces, reads a sign and a
 * hexadecimal prefix, and builds the magnitude digit by digit, testing each digit against a limit
 * that depends on width and sign. It then negates, masks to the width and sign-extends.
 */
#include "base/integer_text.h"

namespace base {
namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::optional<int64_t> ParseInteger(std::string_view text, int bits) {
    // At 32 bits this is 0xFFFFFFFF; 64 bits is handled apart because shifting a 64-bit value by
    // 64 is undefined.
    const uint64_t allBits = bits >= 64 ? ~uint64_t{0} : (uint64_t{1} << bits) - 1;
    size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    bool hexadecimal = false;
    if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
        hexadecimal = true;
        i += 1;
    } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        hexadecimal = true;
        i += 2;
    }
    // Text with no digits after the sign or prefix, such as "-" or "0x", gives no value.
    if (i >= text.size()) return std::nullopt;

    const unsigned base = hexadecimal ? 16 : 10;
    // Decimal: the magnitude of the most negative value, or of the largest positive one.
    const uint64_t limit = hexadecimal ? allBits : negative ? (allBits >> 1) + 1 : allBits >> 1;
    uint64_t magnitude = 0;
    for (; i < text.size(); ++i) {
        const int digit = hexadecimal ? HexDigit(text[i]) : (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1);
        // Rejects a digit when magnitude * base + digit would exceed limit, without overflowing;
        // at 32 bits, positive decimal, "2147483648" fails.
        if (digit < 0 || magnitude > (limit - uint64_t(digit)) / base) return std::nullopt;
        magnitude = magnitude * base + uint64_t(digit);
    }
    // Unsigned negation within the width, then sign extension: hexadecimal reads as two's complement.
    uint64_t value = (negative ? uint64_t{0} - magnitude : magnitude) & allBits;
    // At 32 bits "$FFFFFFFF" gives 0xFFFFFFFF with bit 31 set, so the upper half fills with ones:
    // -1.
    if (bits < 64 && (value >> (bits - 1)) & 1) value |= ~allBits;
    return static_cast<int64_t>(value);
}

}  // namespace base
