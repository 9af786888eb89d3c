/*
 * Turns an encoded credential back into plain bytes. Each two-character piece gives two digits,
 * lowered by an offset taken from the running state and combined into one byte. That byte is then
 * XORed with the state's low byte. The decoded byte and one character of kCredentialKey then stir
 * the state before the next pair.
 */
#include "common/credential.h"

namespace common {

int DigitValue(char c) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= '0' && byte <= '9') return byte - '0';
    if (byte >= 'A' && byte <= 'Z') return byte - 'A' + 10;
    return 0;
}

uint8_t DecodePair(std::string_view piece, uint16_t state) {
    if (piece.size() < 2) return 0;
    // k lies in 0..18.
    const uint32_t k = (static_cast<uint32_t>(state) / 256U) % 19U;
    const auto a = static_cast<uint8_t>(static_cast<uint32_t>(DigitValue(piece[0])) - k);
    const auto b = static_cast<uint8_t>(static_cast<uint32_t>(DigitValue(piece[1])) - k);
    // With state 0, k is 0: "1A" gives a = 1 and b = 10, so x = 161.
    const auto x = static_cast<uint8_t>(a + 16U * b);
    return static_cast<uint8_t>(x ^ (state & 0xFFU));
}

void AdvanceKeyState(uint16_t& state, int32_t pairNumber) {
    // The remainder of a negative pair number still picks a key character.
    const auto index = static_cast<size_t>(((pairNumber % 6) + 6) % 6);
    const auto key = static_cast<uint32_t>(static_cast<unsigned char>(kCredentialKey[index]));
    state = static_cast<uint16_t>(((key + state) * 17U) % 17185U);
}

std::string DecodeCredential(std::string_view encoded) {
    std::string plain;
    plain.reserve(encoded.size() / 2 + 1);
    uint16_t state = 0;
    int32_t pairNumber = 1;
    for (size_t position = 0; position < encoded.size(); position += 2, ++pairNumber) {
        const uint8_t x = DecodePair(encoded.substr(position, 2), state);
        plain += static_cast<char>(x);
        state = static_cast<uint16_t>(state ^ x);
        AdvanceKeyState(state, pairNumber);
    }
    // An odd trailing character forms a one-byte piece, which decodes to 0 and so ends the text.
    return plain.substr(0, plain.find('\0'));
}

}  // namespace common
