#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace catalogue {

// The data rows of one load, stored compactly: every text in one byte arena, a few integers per row.
// Filled by the loader row by row, then handed over whole to PriceTable::replaceRows.
class PriceRows final {
public:
    static constexpr size_t kDescriptionLength = 20;

    PriceRows() = default;

    // Optional: avoids regrowing the arena when the sizes are known or estimated.
    void reserve(size_t rows, size_t textBytes);
    // The description is cut to its first 20 bytes.
    void append(std::string_view code, std::string_view description, std::string_view price);
    // A row whose description is null in the database: it reads as empty, and sorts before every text.
    void appendWithoutDescription(std::string_view code, std::string_view price);
    // Starts from the price texts of source, so that its rows are copied by appendFrom without a lookup.
    void sharePricesOf(const PriceRows& source);
    // Row index of source, which sharePricesOf was given.
    void appendFrom(const PriceRows& source, size_t index);
    void shrinkToFit();

    [[nodiscard]] size_t size() const { return m_codeLengths.size(); }
    [[nodiscard]] bool empty() const { return m_codeLengths.empty(); }
    // index counts data rows from 0.
    [[nodiscard]] std::string_view code(size_t index) const;
    [[nodiscard]] std::string_view description(size_t index) const;
    [[nodiscard]] std::string_view price(size_t index) const;
    [[nodiscard]] bool descriptionIsNull(size_t index) const { return m_descriptionLengths[index] == kNullLength; }

    [[nodiscard]] size_t memoryBytes() const;
    [[nodiscard]] size_t textBytes() const { return m_arena.size(); }

private:
    static constexpr uint8_t kNullLength = 0xFF;  // no description: a null, not an empty text

    uint32_t priceNumber(std::string_view price);
    void appendRow(std::string_view code, std::string_view description, uint8_t descriptionLength, uint32_t price);

    // Code and description of each row, back to back; a price is a number into the pool of distinct
    // price texts, which a shop has far fewer of than products (the answer's padded text is kept whole).
    std::string m_arena;
    std::vector<uint32_t> m_starts{0};  // arena offset of each row, plus the end
    std::vector<uint16_t> m_codeLengths;
    std::vector<uint8_t> m_descriptionLengths;
    std::vector<uint32_t> m_priceOf;  // each row's price in the pool
    std::string m_pricePool;
    std::vector<uint32_t> m_priceStarts{0};
    std::unordered_map<std::string, uint32_t> m_priceNumbers;  // while rows are appended; gone at shrinkToFit
};

}  // namespace catalogue
