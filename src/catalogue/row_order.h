#pragma once

#include <optional>
#include <string_view>

namespace catalogue {

// The order of the price table's rows, as this side can reproduce it: by description the way the
// database compares texts in a binary collation (the shorter one filled with spaces, bytes unsigned, a
// null before every text), then, among equal descriptions, whose order the database leaves to chance,
// by code, price text and the description's own bytes. A full load and a patch both give this order, so
// a patched table equals the full load made at the same moment, row by row.

// A description as the database gave it; nullopt for a null.
using Description = std::optional<std::string_view>;

// <0, 0 or >0, as the database orders the two.
[[nodiscard]] int CompareDescriptions(Description a, Description b);

// Whether a row of stored (first 20 bytes) description s lies before (<0) or after (>0) a row whose
// whole description is d, judged from what the table keeps; 0 when only the rest of s could tell, or when
// the two descriptions are equal and the rest of the order decides.
[[nodiscard]] int CompareStoredToWhole(Description stored, Description whole, size_t storedLength);

// The order of two rows whose descriptions the database holds equal: code and description compared as the
// database does (trailing blanks aside), the price text by its bytes, then the texts' own bytes.
[[nodiscard]] int CompareTies(std::string_view codeA, std::string_view priceA, std::string_view descriptionA,
                              std::string_view codeB, std::string_view priceB, std::string_view descriptionB);

}  // namespace catalogue
