#include "sim/cp1252.h"

#include "base/cp1252_table.h"

namespace sim {

std::string Cp1252ToUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const auto byte = static_cast<unsigned char>(ch);
        // What a person reads: an undefined byte shows as the replacement character, not as a control.
        base::AppendUtf8(out, base::IsUndefinedInCp1252(byte) ? U'\uFFFD' : base::Cp1252CodePoint(byte));
    }
    return out;
}

}  // namespace sim
