#pragma once

#include <string>
#include <string_view>

namespace database {

// A database or transaction parameter block, built item by item in the client library's format.
class ParameterBlock final {
public:
    explicit ParameterBlock(char version) : m_bytes(1, version) {}

    void addTag(char tag) { m_bytes.push_back(tag); }
    // Strings longer than 255 bytes do not fit an item; they are refused.
    void addString(char tag, std::string_view value);
    void addInteger(char tag, unsigned int value);

    [[nodiscard]] const std::string& bytes() const { return m_bytes; }

private:
    std::string m_bytes;
};

}  // namespace database
