/*
 * Converts UTF-8 to code page 1252: each decoded code point from 0xA0 to 0xFF becomes that one
 * byte, any other becomes '?', and bytes that start no complete sequence are copied unchanged.
 */
#include "termlib/error_text.h"

#include <cstddef>
#include <cstdint>

namespace termlib {

std::string ToCp1252(std::string_view text) {
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t extra = lead >= 0xF0 && lead < 0xF8 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
        bool sequence = extra > 0 && lead < 0xF8 && i + extra < text.size();
        uint32_t code = lead & (0x3Fu >> extra);
        for (std::size_t k = 1; sequence && k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            sequence = (next & 0xC0) == 0x80;
            code = (code << 6) | (next & 0x3Fu);
        }
        if (!sequence) {
            out += text[i++];
            continue;
        }
        // Example: C3 A7 gives (0x03 << 6) | 0x27 = 0xE7, so one byte 0xE7; code points 0x80 to
        // 0x9F also give '?'.
        out += code >= 0xA0 && code <= 0xFF ? static_cast<char>(code) : '?';
        i += extra + 1;
    }
    return out;
}

}  // namespace termlib
