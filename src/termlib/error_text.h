#pragma once

#include <string>
#include <string_view>

namespace termlib {

// The system's error texts come in the locale's UTF-8 ("Endereço já em uso"); the C interface hands
// out code page 1252, which matches Latin-1 for every accented letter. Other characters become '?';
// bytes that do not form UTF-8 pass unchanged.
[[nodiscard]] std::string ToCp1252(std::string_view text);

}  // namespace termlib
