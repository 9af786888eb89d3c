#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Text helpers of the shared unit. Texts are byte strings in code page 1252; a length counts bytes.
namespace common {

// Separators of the number format, fixed for the whole run.
struct NumberSeparators {
    std::string decimal = ",";
    std::string thousands = ".";  // may be empty: no grouping character
};

// The separators of the locale in force at program start (LC_ALL, LC_NUMERIC, LANG), read once.
const NumberSeparators& ProgramSeparators();

std::string PadText(std::string_view text, std::string_view fill, int32_t n, bool onLeft);
std::string Spaces(int32_t n);
std::string RightPart(std::string_view text, int32_t n);
std::string FormatPadded(std::string_view mask, double value);  // with ProgramSeparators()
std::string FormatPadded(std::string_view mask, double value, const NumberSeparators& separators);

// Removes bytes 0 to 32 from both ends.
std::string_view TrimBlanks(std::string_view text);

}  // namespace common
