/*
 * Escapes a code page 1252 text byte by byte for a log line, writing each printable byte unchanged
 * or as UTF-8.
 */
#include "base/log_text.h"

#include "base/cp1252_table.h"

namespace base {

std::string EscapeForLog(std::string_view cp1252, LogEncoding encoding) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(cp1252.size());
    for (const char c : cp1252) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F || IsUndefinedInCp1252(byte)) {
            out += "\\x";
            // High nibble first: byte 0x1B becomes "\x1B".
            out += kDigits[byte >> 4];
            out += kDigits[byte & 0xF];
        } else if (c == '\\' || c == '"') {
            out += '\\';
            out += c;
        } else if (encoding == LogEncoding::Utf8) {
            AppendUtf8(out, Cp1252CodePoint(byte));
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace base
