#include "catalogue/row_order.h"

#include <algorithm>

namespace catalogue {
namespace {

int CompareBytes(std::string_view a, std::string_view b) {
    const int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// The first n positions of the two texts, each filled with spaces past its end.
int ComparePadded(std::string_view a, std::string_view b, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const auto ca = static_cast<unsigned char>(i < a.size() ? a[i] : ' ');
        const auto cb = static_cast<unsigned char>(i < b.size() ? b[i] : ' ');
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    return 0;
}

}  // namespace

int CompareDescriptions(Description a, Description b) {
    if (!a || !b) return a ? 1 : (b ? -1 : 0);
    return ComparePadded(*a, *b, std::max(a->size(), b->size()));
}

int CompareStoredToWhole(Description stored, Description whole, size_t storedLength) {
    if (!stored || !whole) return CompareDescriptions(stored, whole);
    // Shorter than what the table keeps: the stored text is the whole description.
    if (stored->size() < storedLength) return CompareDescriptions(stored, whole);
    return ComparePadded(*stored, *whole, storedLength);
}

int CompareTies(std::string_view codeA, std::string_view priceA, std::string_view descriptionA, std::string_view codeB,
                std::string_view priceB, std::string_view descriptionB) {
    // First as the database compares texts: of two rows that differ only in trailing blanks the union
    // keeps one, whichever it meets first, and either must take the same place among the others.
    if (const int c = ComparePadded(codeA, codeB, std::max(codeA.size(), codeB.size()))) return c;
    if (const int c = CompareBytes(priceA, priceB)) return c;
    if (const int c = ComparePadded(descriptionA, descriptionB, std::max(descriptionA.size(), descriptionB.size())))
        return c;
    if (const int c = CompareBytes(codeA, codeB)) return c;
    return CompareBytes(descriptionA, descriptionB);
}

}  // namespace catalogue
