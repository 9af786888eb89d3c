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
    void shrinkToFit();

    [[nodiscard]] size_t size() const { return m_codeLengths.size(); }
    [[nodiscard]] bool empty() const { return m_codeLengths.empty(); }
    // index counts data rows from 0.
    [[nodiscard]] std::string_view code(size_t index) const;
    [[nodiscard]] std::string_view description(size_t index) const;
    [[nodiscard]] std::string_view price(size_t index) const;

    [[nodiscard]] size_t memoryBytes() const;

private:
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
