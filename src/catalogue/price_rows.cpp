/*
 * Stores price rows compactly: codes and descriptions back to back in one arena with per-row
 * offsets and lengths, and each row's price as a number into a pool of distinct price texts.
 * priceNumber reuses the number of a price already pooled, and appendRow checks its limits before
 * touching any row data. sharePricesOf and appendFrom let one set copy another's rows without
 * price lookups.
 */
#include "catalogue/price_rows.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace catalogue {

void PriceRows::reserve(size_t rows, size_t textBytes) {
    m_arena.reserve(textBytes);
    // Holds one entry more than there are rows, for the leading 0 where the first row begins.
    m_starts.reserve(rows + 1);
    m_codeLengths.reserve(rows);
    m_descriptionLengths.reserve(rows);
    m_priceOf.reserve(rows);
    // A shop's distinct prices are far fewer than its products; room for many keeps the map from rehashing.
    m_priceNumbers.reserve(std::min<size_t>(rows, size_t{1} << 17));
}

uint32_t PriceRows::priceNumber(std::string_view price) {
    const std::string priceText(price);
    if (const auto known = m_priceNumbers.find(priceText); known != m_priceNumbers.end()) return known->second;
    if (m_pricePool.size() + price.size() > std::numeric_limits<uint32_t>::max())
        throw std::length_error("price texts over 4 GiB");
    // m_priceStarts holds one entry more than there are prices, so its size less one is the new
    // number. From an empty pool, "1,99" gets 0 and starts {0,4}, then "2,50" gets 1 and starts
    // {0,4,8}.
    const auto number = static_cast<uint32_t>(m_priceStarts.size() - 1);
    m_pricePool.append(price);
    m_priceStarts.push_back(static_cast<uint32_t>(m_pricePool.size()));
    m_priceNumbers.emplace(priceText, number);
    return number;
}

void PriceRows::appendRow(std::string_view code, std::string_view description, uint8_t descriptionLength,
                          uint32_t price) {
    if (code.size() > std::numeric_limits<uint16_t>::max()) throw std::length_error("product code too long");
    if (m_codeLengths.size() >= static_cast<size_t>(std::numeric_limits<int32_t>::max() - 2))
        throw std::length_error("too many price rows");
    if (m_arena.size() + code.size() + description.size() > std::numeric_limits<uint32_t>::max())
        throw std::length_error("price table texts over 4 GiB");
    m_arena.append(code).append(description);
    // Each row pushes only its end offset, so row i spans m_starts[i] to m_starts[i+1], with the
    // code first and the description after it.
    m_starts.push_back(static_cast<uint32_t>(m_arena.size()));
    m_codeLengths.push_back(static_cast<uint16_t>(code.size()));
    m_descriptionLengths.push_back(descriptionLength);
    m_priceOf.push_back(price);
}

void PriceRows::append(std::string_view code, std::string_view description, std::string_view price) {
    // Cutting to 20 bytes keeps every real length below kNullLength, so a stored 0xFF can only
    // mean null.
    description = description.substr(0, kDescriptionLength);
    appendRow(code, description, static_cast<uint8_t>(description.size()), priceNumber(price));
}

void PriceRows::appendWithoutDescription(std::string_view code, std::string_view price) {
    appendRow(code, {}, kNullLength, priceNumber(price));
}

void PriceRows::sharePricesOf(const PriceRows& source) {
    m_pricePool = source.m_pricePool;
    m_priceStarts = source.m_priceStarts;
    m_priceNumbers.clear();
    // Rebuilds the map from the copied pool, so that later append calls reuse the shared numbers
    // instead of pooling those prices again.
    for (uint32_t number = 0; number + 1 < m_priceStarts.size(); ++number)
        m_priceNumbers.emplace(
            m_pricePool.substr(m_priceStarts[number], m_priceStarts[number + 1] - m_priceStarts[number]), number);
}

void PriceRows::appendFrom(const PriceRows& source, size_t index) {
    const std::string_view description = source.description(index);
    // The price number and the length byte are copied raw, the null marker included. The number
    // holds here only when this pool begins with the source's pool, as it does after
    // sharePricesOf.
    appendRow(source.code(index), description, source.m_descriptionLengths[index], source.m_priceOf[index]);
}

void PriceRows::shrinkToFit() {
    m_arena.shrink_to_fit();
    m_starts.shrink_to_fit();
    m_codeLengths.shrink_to_fit();
    m_descriptionLengths.shrink_to_fit();
    m_priceOf.shrink_to_fit();
    m_pricePool.shrink_to_fit();
    m_priceStarts.shrink_to_fit();
    // Only the appending needs it; a later append adds its price to the pool again, which costs a few bytes.
    std::unordered_map<std::string, uint32_t>().swap(m_priceNumbers);
}

std::string_view PriceRows::code(size_t index) const {
    return std::string_view(m_arena).substr(m_starts[index], m_codeLengths[index]);
}

std::string_view PriceRows::description(size_t index) const {
    if (descriptionIsNull(index)) return {};
    return std::string_view(m_arena).substr(m_starts[index] + m_codeLengths[index], m_descriptionLengths[index]);
}

std::string_view PriceRows::price(size_t index) const {
    const uint32_t number = m_priceOf[index];
    return std::string_view(m_pricePool)
        .substr(m_priceStarts[number], m_priceStarts[number + 1] - m_priceStarts[number]);
}

size_t PriceRows::memoryBytes() const {
    // Sums the capacities of the arena, the per-row vectors and the pool; the price map is not
    // counted.
    return m_arena.capacity() + m_starts.capacity() * sizeof(uint32_t) + m_codeLengths.capacity() * sizeof(uint16_t) +
           m_descriptionLengths.capacity() * sizeof(uint8_t) + m_priceOf.capacity() * sizeof(uint32_t) +
           m_pricePool.capacity() + m_priceStarts.capacity() * sizeof(uint32_t);
}

}  // namespace catalogue
