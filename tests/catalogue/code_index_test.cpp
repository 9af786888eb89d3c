/*
 * Differential tests of PriceTable::findRow against LinearAnswerRow, a scan of the same table:
 * each lookup must give the same row number, or nullopt for none. One test uses random tables of
 * codes that collide often. Another uses long codes of arbitrary bytes, and a third uses thousands
 * of codes sharing an ending. CodeGenerator draws codes, related queries and lengths from one
 * seeded mt19937, so a failing seed replays the same tables and queries.
 */
#include "catalogue/code_index.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "catalogue/price_query.h"
#include "catalogue/price_table.h"

namespace catalogue {
namespace {

// Random codes drawn so that the three tests collide often: few distinct bytes, blanks and control
// bytes at the ends, signs, leading zeros, hexadecimal prefixes, values at the 64-bit limits.
class CodeGenerator {
public:
    explicit CodeGenerator(uint32_t seed) : m_random(seed) {}

    std::string code() {
        // Eight shapes, each equally likely; the default branch (case 7) is a few alphabet bytes
        // followed by up to two low digits.
        switch (pick(8)) {
            case 0:
                return fromAlphabet(pick(9));
            case 1:
                // Blanks around a signed number with up to three leading zeros, which exercises
                // trimming, zero fill and numeric matching in one code.
                return blanks() + sign() + std::string(pick(4), '0') + digits(pick(5) + 1) + blanks();
            case 2:
                return sign() + hexPrefix() + hexDigits(pick(4) + 1);
            case 3: {
                // Values at and just past the int64 limits, in decimal and hexadecimal, so
                // conversion succeeds on one side of each limit and fails on the other.
                static const char* const kLimits[] = {"9223372036854775807",
                                                      "9223372036854775808",
                                                      "-9223372036854775808",
                                                      "-9223372036854775809",
                                                      "$FFFFFFFFFFFFFFFF",
                                                      "0x8000000000000000",
                                                      "-1",
                                                      "18446744073709551615",
                                                      "$10000000000000000"};
                return kLimits[pick(std::size(kLimits))];
            }
            case 4:
                return blanks();
            case 5:
                return digits(pick(3) + 1);
            case 6:
                return std::string(pick(4), '0');
            default:
                return fromAlphabet(pick(4) + 1) + digits(pick(3));
        }
    }

    // A query related to a table code, so that many queries find something.
    std::string variant(std::string code) {
        switch (pick(6)) {
            case 0:
                return code;
            case 1:
                return std::string(pick(3) + 1, '0') + code;
            case 2:
                return blanks() + code + blanks();
            case 3:
                // A suffix starting at a random offset, like a query that keeps only a code's last
                // bytes.
                return code.substr(code.empty() ? 0 : pick(code.size()));
            case 4:
                // The last byte is swapped for one alphabet byte, giving a near miss that may
                // still match after trimming or as a number.
                return code.empty() ? code : code.substr(0, code.size() - 1) + fromAlphabet(1);
            default:
                return this->code();
        }
    }

    int32_t length() {
        // Small lengths are listed twice to weight them; 0 and -1 test the lengths that only trim,
        // and 1023 exceeds most codes.
        static const int32_t kLengths[] = {1, 1, 2, 2, 3, 3, 4, 5, 6, 8, 13, 19, 20, 40, 1023, 0, -1};
        return kLengths[pick(std::size(kLengths))];
    }

    // Callers always pass a count of at least 1; with 0 the bound count - 1 would wrap around to
    // the largest size_t.
    size_t pick(size_t count) { return std::uniform_int_distribution<size_t>(0, count - 1)(m_random); }

private:
    std::string fromAlphabet(size_t length) {
        // The explicit length 21 keeps every byte of the literal; the repeated '0' weights draws
        // toward zeros.
        static const std::string kAlphabet("000127 \t\x01-+$xXaFf\x80\xFF\xA0\x7F", 21);
        std::string text;
        for (size_t i = 0; i < length; ++i) text += kAlphabet[pick(kAlphabet.size())];
        return text;
    }
    std::string digits(size_t length) {
        std::string text;
        for (size_t i = 0; i < length; ++i) text += static_cast<char>('0' + pick(3));  // few digits: more equal values
        return text;
    }
    std::string hexDigits(size_t length) {
        static const std::string kHex = "0fF1aA";
        std::string text;
        for (size_t i = 0; i < length; ++i) text += kHex[pick(kHex.size())];
        return text;
    }
    // Zero to two blanks, either all spaces or all 0x1F, a control byte that is trimmed like a
    // space.
    std::string blanks() { return std::string(pick(3), pick(2) == 0 ? ' ' : '\x1F'); }
    std::string sign() {
        static const char* const kSigns[] = {"", "", "+", "-"};
        return kSigns[pick(4)];
    }
    std::string hexPrefix() {
        static const char* const kPrefixes[] = {"$", "x", "X", "0x", "0X"};
        return kPrefixes[pick(5)];
    }

    std::mt19937 m_random;
};

class CodeIndexDifferentialTest : public ::testing::TestWithParam<uint32_t> {};

TEST_P(CodeIndexDifferentialTest, FindsTheSameRowAsTheScan) {
    CodeGenerator generator(GetParam());
    // The pool holds 1 to 30 codes, and rows draw from it with repetition, so many rows share a
    // code and the earliest one must win.
    for (int table = 0; table < 20; ++table) {
        std::vector<std::string> pool;
        for (size_t i = 0, distinct = generator.pick(30) + 1; i < distinct; ++i) pool.push_back(generator.code());
        std::vector<PriceRow> rows;
        for (size_t i = 0, count = generator.pick(120); i < count; ++i)
            rows.push_back({pool[generator.pick(pool.size())], "d", "p"});  // duplicates from the pool

        PriceTable prices;
        if (table > 0)  // the first round checks the table before any load
            prices.replaceRows(rows);
        for (int query = 0; query < 150; ++query) {
            // Queries mostly come from a row's code so that they hit; with no rows, a fresh code
            // is drawn instead.
            const std::string code =
                rows.empty() ? generator.code() : generator.variant(rows[generator.pick(rows.size())].code);
            const int32_t n = generator.length();
            const std::optional<int> expected = LinearAnswerRow(prices, code, n);
            // On a mismatch, the message carries the code, the length and the table round needed
            // to replay the case.
            ASSERT_EQ(prices.findRow(code, n), expected) << "code [" << code << "] n " << n << " table " << table;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, CodeIndexDifferentialTest, ::testing::Values(1U, 2U, 3U, 4U, 5U, 6U, 7U, 8U));

TEST(CodeIndexDifferentialTest, LongCodesOfAnyBytesAgreeWithTheScan) {
    std::mt19937 random(99);
    std::uniform_int_distribution<int> byte(1, 255);
    auto randomText = [&](size_t length) {
        std::string text(length, ' ');
        // About a quarter of the bytes are '0', so zero fill and leading zeros come into play;
        // bytes start at 1, so no code holds a NUL.
        for (char& c : text) c = static_cast<char>(byte(random) % 4 == 0 ? '0' : byte(random));
        return text;
    };
    std::vector<PriceRow> rows;
    for (size_t length : {0U, 1U, 2U, 31U, 300U, 1022U, 1023U, 1023U}) rows.push_back({randomText(length), "d", "p"});
    // Row 5's code has 1022 bytes; behind three zeros it has 1025, so the two codes differ only by
    // leading zeros.
    rows.push_back({"000" + rows[5].code, "d", "p"});
    PriceTable table;
    table.replaceRows(rows);
    for (const PriceRow& row : rows) {
        for (int32_t n : {1, 2, 7, 500, 1022, 1023, 1024, 2000}) {
            // Each row is queried whole, by its second half, and behind two zeros, at lengths both
            // below and beyond 1023.
            for (const std::string& code : {row.code, row.code.substr(row.code.size() / 2), "00" + row.code}) {
                ASSERT_EQ(table.findRow(code, n), LinearAnswerRow(table, code, n)) << "n " << n;
            }
        }
    }
}

TEST(CodeIndexTest, RangeMinimumSpansManyBlocks) {
    // Thousands of codes ending in the same bytes: the answer is the first of them in table order,
    // wherever it lies among the codes sorted by their ends.
    std::vector<PriceRow> rows;
    // For i from 0 to 4999, (i * 7919) % 5000 visits every value once, because 7919 shares no
    // factor with 5000. The codes are therefore distinct, but table order is scrambled against the
    // order of their ends.
    for (int i = 0; i < 5000; ++i) rows.push_back({std::to_string((i * 7919) % 5000) + "77", "d", "p"});
    PriceTable table;
    table.replaceRows(rows);
    // At lengths 1 and 2 every code looks alike, and at 3 to 6 many do, so the earliest row must
    // be found across a wide run of the index.
    for (int32_t n : {1, 2, 3, 4, 5, 6})
        for (const char* code : {"77", "177", "4277", "99977", "0", "999"})
            ASSERT_EQ(table.findRow(code, n), LinearAnswerRow(table, code, n)) << code << " " << n;
}

}  // namespace
}  // namespace catalogue
