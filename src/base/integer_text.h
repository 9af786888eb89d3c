#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace base {

// An integer as the original platform's conversions read it: leading spaces, an optional sign, then
// decimal digits, or hexadecimal digits after "$", "x", "X", "0x" or "0X"; nothing after the digits.
// Decimal must lie within the signed range of `bits` bits; hexadecimal may use all `bits` bits and reads
// as two's complement ("$FFFFFFFF" is -1 at 32 bits), a sign in front negating it. Empty otherwise.
// bits is 32 or 64; the result is sign-extended to 64 bits.
[[nodiscard]] std::optional<int64_t> ParseInteger(std::string_view text, int bits);

}  // namespace base
