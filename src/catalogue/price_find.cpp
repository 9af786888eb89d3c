/*
 * Finds the next price row whose code or description contains a text, ignoring letter case through
 * a byte-to-byte folding table built at compile time. FindRow folds the query once, and
 * ContainsFolded folds each row's bytes as it compares them, so no row text is copied.
 */
#include "catalogue/price_find.h"

#include <array>
#include <string>

#include "catalogue/price_rows.h"

namespace catalogue {
namespace {

// Code page 1252 letters folded to lower case.
constexpr std::array<unsigned char, 256> kFolded = [] {
    std::array<unsigned char, 256> folded{};
    // Every byte gets an entry; an upper-case byte maps to the byte 0x20 above it, 'A' (0x41) to
    // 'a' (0x61), and any other byte to itself.
    for (int byte = 0; byte < 256; ++byte) {
        const bool upper = (byte >= 'A' && byte <= 'Z') || (byte >= 0xC0 && byte <= 0xDE && byte != 0xD7);
        folded[std::size_t(byte)] = static_cast<unsigned char>(upper ? byte + 0x20 : byte);
    }
    folded[0x8A] = 0x9A;  // Š
    folded[0x8C] = 0x9C;  // Œ
    folded[0x8E] = 0x9E;  // Ž
    folded[0x9F] = 0xFF;  // Ÿ
    return folded;
}();

// needle is folded already.
bool ContainsFolded(std::string_view haystack, std::string_view needle) {
    if (needle.size() > haystack.size()) return false;
    // Tries each start at which the whole needle still fits; a 3-byte haystack and a 2-byte needle
    // give starts 0 and 1.
    for (std::size_t start = 0; start + needle.size() <= haystack.size(); ++start) {
        std::size_t i = 0;
        while (i < needle.size() &&
               kFolded[static_cast<unsigned char>(haystack[start + i])] == static_cast<unsigned char>(needle[i]))
            ++i;
        if (i == needle.size()) return true;
    }
    return false;
}

}  // namespace

std::optional<FoundRow> FindRow(const PriceRows& rows, std::string_view text, std::optional<std::size_t> after) {
    const std::size_t count = rows.size();
    if (text.empty() || count == 0) return std::nullopt;
    std::string needle(text);
    for (char& byte : needle) byte = char(kFolded[static_cast<unsigned char>(byte)]);
    // An after at or past the row count starts from row 0; with 5 rows and after 4, the first row
    // tried is 5 % 5 = 0.
    const std::size_t first = after && *after < count ? *after + 1 : 0;
    for (std::size_t step = 0; step < count; ++step) {
        const std::size_t row = (first + step) % count;
        if (ContainsFolded(rows.code(row), needle)) return FoundRow{row, true};
        if (ContainsFolded(rows.description(row), needle)) return FoundRow{row, false};
    }
    return std::nullopt;
}

}  // namespace catalogue
