#include "catalogue/price_rows.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace catalogue {

void PriceRows::reserve(size_t rows, size_t textBytes) {
    m_arena.reserve(textBytes);
    m_starts.reserve(rows + 1);
    m_codeLengths.reserve(rows);
    m_descriptionLengths.reserve(rows);
}

void PriceRows::append(std::string_view code, std::string_view description, std::string_view price) {
    if (code.size() > std::numeric_limits<uint32_t>::max()) throw std::length_error("product code too long");
    if (m_codeLengths.size() >= static_cast<size_t>(std::numeric_limits<int32_t>::max() - 2))
        throw std::length_error("too many price rows");
    description = description.substr(0, kDescriptionLength);
    m_arena.append(code).append(description).append(price);
    m_starts.push_back(m_arena.size());
    m_codeLengths.push_back(static_cast<uint32_t>(code.size()));
    m_descriptionLengths.push_back(static_cast<uint8_t>(description.size()));
}

void PriceRows::shrinkToFit() {
    m_arena.shrink_to_fit();
    m_starts.shrink_to_fit();
    m_codeLengths.shrink_to_fit();
    m_descriptionLengths.shrink_to_fit();
}

std::string_view PriceRows::code(size_t index) const {
    return std::string_view(m_arena).substr(m_starts[index], m_codeLengths[index]);
}

std::string_view PriceRows::description(size_t index) const {
    return std::string_view(m_arena).substr(m_starts[index] + m_codeLengths[index], m_descriptionLengths[index]);
}

std::string_view PriceRows::price(size_t index) const {
    const uint64_t start = m_starts[index] + m_codeLengths[index] + m_descriptionLengths[index];
    return std::string_view(m_arena).substr(start, m_starts[index + 1] - start);
}

size_t PriceRows::memoryBytes() const {
    return m_arena.capacity() + m_starts.capacity() * sizeof(uint64_t) + m_codeLengths.capacity() * sizeof(uint32_t) +
           m_descriptionLengths.capacity() * sizeof(uint8_t);
}

}  // namespace catalogue
