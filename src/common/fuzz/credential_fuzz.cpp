// libFuzzer target for the credential decoding. The first byte picks the check:
// even: the rest is stored text, and its decoding must keep the rules every decoding keeps;
// odd: the rest is (plain byte, choice) pairs, encoded here by any of the digit pairs that give each byte,
// and the decoding must give the plain text back.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/credential.h"

namespace {

constexpr std::string_view kDigits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

void Check(bool holds) {
    if (!holds) __builtin_trap();
}

void CheckDecoding(std::string_view encoded) {
    const std::string plain = common::DecodeCredential(encoded);
    Check(plain.find('\0') == std::string::npos);
    Check(plain.size() <= encoded.size() / 2);
    // A byte that is no digit counts as "0".
    std::string digitsOnly(encoded);
    for (char& c : digitsOnly)
        if (kDigits.find(c) == std::string_view::npos) c = '0';
    Check(common::DecodeCredential(digitsOnly) == plain);
    // A lone last byte ends the text.
    if (encoded.size() % 2 == 1) Check(common::DecodeCredential(encoded.substr(0, encoded.size() - 1)) == plain);
    // Each byte depends only on the pairs before it.
    const std::size_t half = plain.size() / 2;
    Check(common::DecodeCredential(encoded.substr(0, 2 * half)) == plain.substr(0, half));
}

// Worked out from the decoding's definition, apart from its code: digit values a and b give
// (a - k) + 16 (b - k) modulo 256, XOR the state's low byte, with k the state's high byte modulo 19.
std::string Encode(std::string_view pairs, std::string& plain) {
    std::string encoded;
    uint32_t state = 0;
    for (std::size_t i = 0; i + 1 < pairs.size(); i += 2) {
        const auto byte = static_cast<uint32_t>(static_cast<unsigned char>(pairs[i]));
        if (byte == 0) continue;  // a plain 0 would end the text
        const uint32_t y = byte ^ (state & 0xFF);
        const uint32_t k = (state / 256) % 19;
        std::vector<std::pair<char, char>> choices;
        for (uint32_t a = 0; a < kDigits.size(); ++a)
            for (uint32_t b = 0; b < kDigits.size(); ++b)
                if (((a - k) + 16 * (b - k)) % 256 == y) choices.emplace_back(kDigits[a], kDigits[b]);
        Check(!choices.empty());
        const auto& [first, second] = choices[static_cast<unsigned char>(pairs[i + 1]) % choices.size()];
        encoded += first;
        encoded += second;
        plain += static_cast<char>(byte);
        const std::size_t pairNumber = plain.size();
        state ^= byte;
        state = ((static_cast<unsigned char>("VORKAL"[pairNumber % 6]) + state) * 17) % 17185;
    }
    return encoded;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] % 2 == 0) {
        CheckDecoding(input);
        return 0;
    }
    std::string plain;
    const std::string encoded = Encode(input, plain);
    Check(common::DecodeCredential(encoded) == plain);
    CheckDecoding(encoded);
    return 0;
}
