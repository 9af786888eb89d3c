#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace catalogue {

class PriceRows;

// Search structures over the codes of one load, answering a price query with the same row as the scan
// in table order. A code equal to the query also normalises equal, so only two tests need structures.
// A row matches the normalised test exactly when its trimmed code ends in the query's
// normalised N bytes w, or equals w with leading zeros removed, so three sorted arrays suffice:
// distinct trimmed codes by reversed bytes (with a range minimum over their first rows), distinct
// trimmed codes without leading zeros, and distinct 64-bit values. Rebuilt once per load.
class CodeIndex final {
public:
    CodeIndex() = default;

    void rebuild(const PriceRows& rows);
    // The same index for rows made from those of old by removing some rows and inserting others, in
    // time that grows with the changes rather than the rows (one cheap pass over the codes, no sort of
    // them all): newIndexOf maps each of old's data rows, and its stand-in for the empty rows, to its index
    // in rows or kRemoved; changedCodes are the codes of every row removed or inserted.
    void patch(const CodeIndex& old, const PriceRows& rows, const std::vector<uint32_t>& newIndexOf,
               const std::vector<std::string>& changedCodes);
    static constexpr uint32_t kRemoved = 0xFFFFFFFF;

    // Table row (data row index + 1) of the first row answering code with length n; the row after the
    // data rows stands for the empty rows. rows must be those of the last rebuild.
    [[nodiscard]] std::optional<int> find(const PriceRows& rows, std::string_view code, int32_t n) const;

    [[nodiscard]] size_t memoryBytes() const;

private:
    [[nodiscard]] uint32_t suffixRangeMinimum(const PriceRows& rows, std::string_view ending) const;
    [[nodiscard]] uint32_t trimmedEqual(const PriceRows& rows, std::string_view trimmed) const;
    [[nodiscard]] uint32_t strippedEqual(const PriceRows& rows, std::string_view stripped) const;
    [[nodiscard]] uint32_t numberEqual(int64_t value) const;
    [[nodiscard]] uint32_t rangeMinimum(size_t begin, size_t end) const;
    void buildSparse();

    size_t m_longestTrimmed = 0;
    std::vector<uint32_t> m_byReversedTrimmed;  // first data index of each distinct trimmed code
    std::vector<uint32_t> m_sparse;             // level k: minimum over 2^k blocks of 32 entries, from each block on
    size_t m_blockCount = 0;
    std::vector<uint32_t> m_byStripped;  // first data index of each distinct code without 0s in front
    std::vector<int64_t> m_numbers;      // distinct values, ascending
    std::vector<uint32_t> m_numberRows;  // first data index per value
};

}  // namespace catalogue
