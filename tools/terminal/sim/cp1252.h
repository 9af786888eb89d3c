#pragma once

#include <string>
#include <string_view>

namespace sim {

// Code page 1252 bytes as UTF-8, for printing to a person. The five bytes that 1252 leaves
// undefined become U+FFFD.
[[nodiscard]] std::string Cp1252ToUtf8(std::string_view text);

}  // namespace sim
