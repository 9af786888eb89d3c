#pragma once

#include <optional>
#include <string>
#include <string_view>

// Conversions between code page 1252 bytes and UTF-8, for the window and for what tools print.
namespace common {

// Every byte maps to one character; the five bytes that code page 1252 leaves undefined map to the
// control characters of the same value, so that the conversion back gives the same bytes.
std::string Cp1252ToUtf8(std::string_view bytes);

// Empty when the text holds a character that code page 1252 cannot hold, or is not valid UTF-8.
std::optional<std::string> Utf8ToCp1252(std::string_view utf8);

// utf8 in code page 1252, with "?" for each character that it cannot hold and each malformed byte.
std::string Utf8ToCp1252Lossy(std::string_view utf8);

// A refused character as error texts name it (UTF-8): the character itself in quotes, its code in
// brackets, as in "\u0151" (U+0151); a control character by its code alone.
std::string CharacterName(char32_t character);

// The first character of utf8 that code page 1252 cannot hold (U+FFFD for malformed UTF-8);
// empty when there is none.
std::optional<char32_t> FirstUnencodable(std::string_view utf8);

}  // namespace common
