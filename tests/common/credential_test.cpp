/*
 * Tests DecodeCredential and its steps DigitValue, DecodePair and AdvanceKeyState against a local
 * encoder that runs the same scheme forward. Each pair of characters, low digit first, gives one
 * byte. A 16-bit state that starts at 0 sets the pair's shift k = (state / 256) % 19 and the mask
 * of its low byte. After each pair the state is stirred with a key character picked by the pair's
 * index. Decoding stops at an odd last character or at a byte that decodes to 0.
 */
#include "common/credential.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace common {
namespace {

constexpr std::string_view kAlphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// Test-only encoder: the system itself never encodes. Plain bytes must be 1..255.
std::string Encode(std::string_view plain) {
    // Builds the text from the plain bytes: XOR with the state's low byte, add 17 * k, then write
    // the low digit and then the high digit. Only the first 16 characters of kAlphabet are ever
    // written, although decoding reads all 36.
    std::string encoded;
    uint32_t state = 0;
    for (size_t i = 0; i < plain.size(); ++i) {
        const auto byte = static_cast<uint32_t>(static_cast<unsigned char>(plain[i]));
        // k lies in 0..18. Decoding takes it off both digits, (low - k) + 16 * (high - k), which
        // undoes the 17 * k added here.
        const uint32_t k = (state / 256) % 19;
        const uint32_t combined = ((byte ^ (state & 0xFF)) + 17 * k) % 256;
        encoded += kAlphabet[combined % 16];
        encoded += kAlphabet[combined / 16];
        state ^= byte;
        // Uses index i + 1 because the state is made ready for the next pair. This matches
        // AdvanceKeyState(state, pair), where pair 1 takes key index 1, and the modulo keeps the
        // state below 17185.
        state = ((static_cast<unsigned char>("VORKAL"[(i + 1) % 6]) + state) * 17) % 17185;
    }
    return encoded;
}

struct DecodeCase {
    const char* name;
    std::string encoded;
    std::string plain;
};

void PrintTo(const DecodeCase& c, std::ostream* os) {
    *os << c.name;
}

class DecodeCredentialTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeCredentialTest, DecodesToTheExpectedBytes) {
    EXPECT_EQ(DecodeCredential(GetParam().encoded), GetParam().plain);
}

// Expected bytes worked out by hand from the algorithm, independently of the code under test.
const DecodeCase kDecodeCases[] = {
    {"EmptyGivesEmpty", "", ""},
    {"FirstPairIgnoresTheKey", "1A", "\xA1"},
    {"SecondPairDependsOnState", "1A00", "\xA1\xF1"},
    {"PairAboveByteRangeWraps", "ZZ", "\x53"},
    {"ThreePairs", "ZZ1B7K", "\x53\xC5\xB3"},
    {"FivePairs", "1A00QW3M9Z", "\xA1\xF1\xD8\xC6\xA0"},
    {"OddLengthLastCharacterIsDropped", "1A00Q", "\xA1\xF1"},
    {"LowerCaseCountsAsZero", "1a00", "\x01\xFB"},
    {"ZeroDigitLikeLowerCase", "1000", "\x01\xFB"},
    {"ZeroFirstByteGivesEmpty", "001A", ""},
    {"PunctuationCountsAsZero", "1A#.", "\xA1\xF1"},
};

INSTANTIATE_TEST_SUITE_P(Cases, DecodeCredentialTest, ::testing::ValuesIn(kDecodeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DecodeCredentialTest, DecodedZeroEndsTheText) {
    const std::string encoded = Encode("ab");
    // Pair 2 replaced by one decoding to 0 at that state: the plain text stops after "a".
    std::string withZero = encoded.substr(0, 2);
    // The state before pair 2 depends only on the first byte, so some pair here decodes to 0. A
    // decode of length 1 shows it, and swapping the pair after it for "ZZ" then shows that nothing
    // past the zero is read.
    for (char c1 : kAlphabet) {
        for (char c2 : kAlphabet) {
            if (DecodeCredential(withZero + c1 + c2 + "1A").size() == 1) {
                EXPECT_EQ(DecodeCredential(withZero + c1 + c2 + "ZZ"), "a");
                return;
            }
        }
    }
    FAIL() << "no pair decodes to 0";
}

TEST(DecodeCredentialTest, SameFirstPairGivesSameFirstByte) {
    // The first pair is decoded with state 0, so it alone fixes the first byte; the differing
    // second pair must still change the result.
    EXPECT_EQ(DecodeCredential("K7ZZ")[0], DecodeCredential("K71A")[0]);
    EXPECT_NE(DecodeCredential("K7ZZ"), DecodeCredential("K71A"));
}

TEST(DecodeCredentialTest, RoundTripsRandomTextsWithoutZero) {
    // A fixed seed makes any failure repeat. Lengths 0..40 include the empty text, and bytes start
    // at 1 because 0 would end the decoded text early.
    std::mt19937 random(20261212);
    std::uniform_int_distribution<int> byte(1, 255);
    std::uniform_int_distribution<int> length(0, 40);
    for (int i = 0; i < 500; ++i) {
        std::string plain(static_cast<size_t>(length(random)), ' ');
        for (char& c : plain) c = static_cast<char>(byte(random));
        const std::string encoded = Encode(plain);
        ASSERT_EQ(encoded.find_first_not_of(kAlphabet), std::string::npos);
        ASSERT_EQ(DecodeCredential(encoded), plain) << "encoded " << encoded;
    }
}

TEST(DigitValueTest, OnlyDigitsAndUpperCaseLettersHaveValues) {
    // A character's value is its index in kAlphabet; lower case, punctuation, control and high
    // bytes all give 0.
    for (size_t i = 0; i < kAlphabet.size(); ++i) EXPECT_EQ(DigitValue(kAlphabet[i]), static_cast<int>(i));
    for (char c : std::string_view("az ./\x01\x7F\xC9\xFF@[`{"))
        EXPECT_EQ(DigitValue(c), 0) << static_cast<int>(static_cast<unsigned char>(c));
}

TEST(DecodePairTest, ShortPieceGivesZeroAndStateShiftsBothDigits) {
    // Fewer than two characters give 0 whatever the state.
    EXPECT_EQ(DecodePair("", 0x1234), 0);
    EXPECT_EQ(DecodePair("Z", 0x1234), 0);
    // k = (0x0300 / 256) mod 19 = 3: (10 - 3) + 16 * (1 - 3) = -25, i.e. 231, then XOR 0x00.
    EXPECT_EQ(DecodePair("A1", 0x0300), 231);
    // k = 19 mod 19 = 0 and the low byte 0xFF flips every bit.
    EXPECT_EQ(DecodePair("A1", 0x13FF), static_cast<uint8_t>(26 ^ 0xFF));
}

struct AdvanceCase {
    const char* name;
    uint16_t state;
    int32_t pair;
    uint16_t expected;
};

void PrintTo(const AdvanceCase& c, std::ostream* os) {
    *os << c.name;
}

class AdvanceKeyStateTest : public ::testing::TestWithParam<AdvanceCase> {};

TEST_P(AdvanceKeyStateTest, StirsWithTheKeyCharacterOfThePair) {
    uint16_t state = GetParam().state;
    AdvanceKeyState(state, GetParam().pair);
    EXPECT_EQ(state, GetParam().expected);
}

const AdvanceCase kAdvanceCases[] = {
    {"PairOneUsesSecondKeyCharacter", 0, 1, 79 * 17},  // 'O'
    {"PairFiveUsesSixthKeyCharacter", 0, 5, 76 * 17},  // 'L'
    {"PairSixUsesFirstKeyCharacter", 0, 6, 86 * 17},   // 'V'
    {"PairSevenWrapsToSecond", 0, 7, 79 * 17},
    {"ProductIsTakenModulo17185", 17000, 2, (82 + 17000) * 17 % 17185},
    {"LargestStateDoesNotOverflow", 65535, 3, (75 + 65535) * 17 % 17185},
};

INSTANTIATE_TEST_SUITE_P(Cases, AdvanceKeyStateTest, ::testing::ValuesIn(kAdvanceCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AdvanceKeyStateTest, StateStaysBelow17185) {
    // A step of 7 samples the whole 16-bit range, and pairs 1..13 wrap past the key's six
    // characters more than once.
    for (uint32_t start = 0; start <= 0xFFFF; start += 7) {
        uint16_t state = static_cast<uint16_t>(start);
        AdvanceKeyState(state, static_cast<int32_t>(start % 13) + 1);
        ASSERT_LT(state, 17185);
    }
}

}  // namespace
}  // namespace common
