/*
 * Builds a parameter block by appending items: each item is a tag, one length byte, then the
 * value's bytes, after the version byte the constructor writes.
 */
#include "database/parameter_block.h"

#include <stdexcept>

namespace database {

void ParameterBlock::addString(char tag, std::string_view value) {
    if (value.size() > 255)
        throw std::length_error("A connection parameter is longer than 255 bytes: " + std::string(value.substr(0, 40)) +
                                "...");
    m_bytes.push_back(tag);
    m_bytes.push_back(static_cast<char>(value.size()));
    m_bytes.append(value);
}

void ParameterBlock::addInteger(char tag, unsigned int value) {
    m_bytes.push_back(tag);
    m_bytes.push_back(4);
    // Least significant byte first: 0x01020304 becomes 04 03 02 01, after the tag and the length
    // 4.
    for (int i = 0; i < 4; ++i) m_bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

}  // namespace database
