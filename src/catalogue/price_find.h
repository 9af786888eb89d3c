#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace catalogue {

class PriceRows;

// A row that a find stopped at, and whether the text was found in its code (else in its description).
struct FoundRow {
    std::size_t row = 0;
    bool inCode = false;
};

// The next row after `after` (none: from the first) whose code or description holds `text`, letter case
// ignored as code page 1252 has it, going round to the first row after the last. Code page 1252 text;
// none when no row holds it or the text is empty.
[[nodiscard]] std::optional<FoundRow> FindRow(const PriceRows& rows, std::string_view text,
                                              std::optional<std::size_t> after);

}  // namespace catalogue
