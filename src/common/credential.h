#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Decoding of the stored database credentials: every two digit characters give one plain byte,
// chained through a 16-bit state stirred with a fixed key.
namespace common {

inline constexpr std::string_view kCredentialKey = "VORKAL";

// Index of the byte in "0-9A-Z"; every other byte, lower-case letters included, is 0.
[[nodiscard]] int DigitValue(char c);

// A piece of fewer than 2 bytes gives 0; only the first two bytes of a longer piece count.
[[nodiscard]] uint8_t DecodePair(std::string_view piece, uint16_t state);

// pairNumber counts from 1; the state stays below 17185.
void AdvanceKeyState(uint16_t& state, int32_t pairNumber);

// Never fails; the plain text ends before the first decoded byte 0.
[[nodiscard]] std::string DecodeCredential(std::string_view encoded);

}  // namespace common
