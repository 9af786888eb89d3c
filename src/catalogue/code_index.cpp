/*
 * Builds and queries CodeIndex's sorted arrays of first data indices. rebuild sorts every trimmed
 * code by its reversed bytes and every code without leading zeros, keeping the lowest index per
 * distinct key, and lists distinct numeric values with their first rows. patch reaches the same
 * arrays from an older index: it drops entries whose key changed and merges in the changed keys'
 * first rows, found in one pass over the new rows. Both end with buildSparse, because rangeMinimum
 * reads block minima built over m_byReversedTrimmed. find takes the smallest index from the
 * suffix, stripped, trimmed and numeric searches, so the earliest row wins.
 */
#include "catalogue/code_index.h"

#include <algorithm>
#include <array>
#include <bit>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "catalogue/price_query.h"
#include "catalogue/price_rows.h"
#include "common/text.h"

namespace catalogue {
namespace {

// Marks "no row"; as the largest uint32_t it loses every std::min, so the searches combine results
// by taking minima.
constexpr uint32_t kNoRow = std::numeric_limits<uint32_t>::max();
// Entries per block of the sparse table; ranges spanning at most two blocks are scanned directly.
constexpr size_t kBlock = 32;

std::string_view CodeAt(const PriceRows& rows, uint32_t index) {
    return index < rows.size() ? rows.code(index) : std::string_view();
}

std::string_view TrimmedAt(const PriceRows& rows, uint32_t index) {
    return common::TrimBlanks(CodeAt(rows, index));
}

// Example: "0070" gives "70"; "000" and "" both give the empty text.
std::string_view WithoutLeadingZeros(std::string_view text) {
    const size_t first = text.find_first_not_of('0');
    return first == std::string_view::npos ? std::string_view() : text.substr(first);
}

// Order of the byte-reversed texts, bytes compared as unsigned.
int CompareReversed(std::string_view a, std::string_view b) {
    // Compares from the last byte backwards; when one text is a suffix of the other the shorter
    // sorts first, so "b" comes before "ab".
    const size_t common = std::min(a.size(), b.size());
    for (size_t i = 1; i <= common; ++i) {
        const auto ca = static_cast<unsigned char>(a[a.size() - i]);
        const auto cb = static_cast<unsigned char>(b[b.size() - i]);
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

// Where text lies against the contiguous run of reversed-sorted texts that end in ending: before (-1),
// inside (0) or after (1).
int CompareEnding(std::string_view text, std::string_view ending) {
    const size_t common = std::min(text.size(), ending.size());
    for (size_t i = 1; i <= common; ++i) {
        const auto ct = static_cast<unsigned char>(text[text.size() - i]);
        const auto ce = static_cast<unsigned char>(ending[ending.size() - i]);
        if (ct != ce) return ct < ce ? -1 : 1;
    }
    // A text shorter than ending but matching its tail, such as "2" against "42", sorts before the
    // run because its reversed bytes are a prefix.
    return text.size() >= ending.size() ? 0 : -1;
}

// A sort entry: the first 8 bytes of the key in comparison order, zero-filled, settle most comparisons
// without reading the arena; equal heads fall back to the whole key.
struct SortEntry {
    uint64_t head;
    std::string_view key;
    uint32_t index;
};

// Packs bytes big-endian so integer order follows byte order: "1234" forward gives
// 0x3132333400000000; reversed takes the last byte first.
uint64_t Head(std::string_view key, bool reversed) {
    uint64_t head = 0;
    for (size_t i = 0; i < 8; ++i) {
        uint64_t byte = 0;
        if (i < key.size()) byte = static_cast<unsigned char>(reversed ? key[key.size() - 1 - i] : key[i]);
        head = (head << 8) | byte;
    }
    return head;
}

// The indices sorted by key, keeping only the first (lowest) index of each run of equal keys.
template <typename Compare>
std::vector<uint32_t> FirstOfEachKey(std::vector<SortEntry>& entries, Compare compare) {
    // Ties on the key fall back to the index, so each run of equal keys starts with its lowest
    // index.
    auto order = [&](const SortEntry& a, const SortEntry& b) {
        if (a.head != b.head) return a.head < b.head;
        const int c = compare(a.key, b.key);
        return c != 0 ? c < 0 : a.index < b.index;
    };
    std::sort(entries.begin(), entries.end(), order);
    std::vector<uint32_t> indices;
    indices.reserve(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        // Equal keys always have equal heads, so a head change already marks a new key; only equal
        // heads need the full comparison.
        if (i == 0 || entries[i].head != entries[i - 1].head || compare(entries[i].key, entries[i - 1].key) != 0)
            indices.push_back(entries[i].index);
    }
    // The vector was reserved for every entry; spare capacity is dropped because memoryBytes
    // reports capacities.
    indices.shrink_to_fit();
    return indices;
}

}  // namespace

void CodeIndex::rebuild(const PriceRows& rows) {
    const size_t count = rows.size() + 1;  // the data rows and the stand-in for the empty rows

    {
        // One entries vector serves both sorts; the block frees it before the sparse table is
        // built.
        std::vector<SortEntry> entries(count);
        m_longestTrimmed = 0;
        for (uint32_t i = 0; i < count; ++i) {
            const std::string_view trimmed = TrimmedAt(rows, i);
            entries[i] = {Head(trimmed, true), trimmed, i};
            // find uses this to skip the suffix search when the query length exceeds every trimmed
            // code.
            m_longestTrimmed = std::max(m_longestTrimmed, trimmed.size());
        }
        // Sorting by reversed trimmed code makes all codes ending in the same bytes contiguous,
        // which suffixRangeMinimum relies on.
        m_byReversedTrimmed = FirstOfEachKey(entries, CompareReversed);
        for (uint32_t i = 0; i < count; ++i) {
            const std::string_view stripped = WithoutLeadingZeros(TrimmedAt(rows, i));
            entries[i] = {Head(stripped, false), stripped, i};
        }
        m_byStripped = FirstOfEachKey(entries, [](std::string_view a, std::string_view b) { return a.compare(b); });
    }

    // Must follow the assignment of m_byReversedTrimmed, whose block minima rangeMinimum reads.
    buildSparse();

    std::vector<std::pair<int64_t, uint32_t>> numbers;
    for (uint32_t i = 0; i < rows.size(); ++i) {
        if (const std::optional<int64_t> value = CodeToInt64(rows.code(i))) numbers.emplace_back(*value, i);
    }
    std::sort(numbers.begin(), numbers.end());
    // After sorting by value then index, std::unique keeps the first pair of each value, that is,
    // its lowest row.
    numbers.erase(
        std::unique(numbers.begin(), numbers.end(), [](const auto& a, const auto& b) { return a.first == b.first; }),
        numbers.end());
    m_numbers.clear();
    m_numberRows.clear();
    m_numbers.reserve(numbers.size());
    m_numberRows.reserve(numbers.size());
    for (const auto& [value, index] : numbers) {
        m_numbers.push_back(value);
        m_numberRows.push_back(index);
    }
}

void CodeIndex::buildSparse() {
    // Example: 100 entries give 4 blocks and bit_width(4) = 3 levels, spanning 1, 2 and 4 blocks.
    m_blockCount = (m_byReversedTrimmed.size() + kBlock - 1) / kBlock;
    const auto levels = static_cast<size_t>(std::bit_width(m_blockCount));
    // Slots whose span would run past the last block stay kNoRow; rangeMinimum reads level k only
    // where 2^k blocks fit.
    m_sparse.assign(levels * m_blockCount, kNoRow);
    for (size_t i = 0; i < m_byReversedTrimmed.size(); ++i)
        m_sparse[i / kBlock] = std::min(m_sparse[i / kBlock], m_byReversedTrimmed[i]);
    for (size_t level = 1; level < levels; ++level) {
        const size_t half = size_t{1} << (level - 1);
        const uint32_t* below = m_sparse.data() + (level - 1) * m_blockCount;
        uint32_t* here = m_sparse.data() + level * m_blockCount;
        // Level k at i covers blocks i to i + 2^k - 1, built from two level k - 1 spans that start
        // half apart.
        for (size_t i = 0; i + 2 * half <= m_blockCount; ++i) here[i] = std::min(below[i], below[i + half]);
    }
}

namespace {

// Keys of the changed rows, with a test that turns almost every other row away by its last byte and
// length before any hashing.
class ChangedKeys final {
public:
    // Only the set is reserved; a deque's emplace_back moves no existing string, so views taken of
    // them stay valid.
    explicit ChangedKeys(size_t expected) { m_keys.reserve(expected); }
    void add(std::string_view key) {
        m_texts.emplace_back(key);
        m_lastBytes[Last(key)] = true;
        // Lengths of 63 and more share the last flag, so long keys are screened only by their last
        // byte.
        m_lengths[std::min(key.size(), kLongLength)] = true;
    }
    // After the last add: the texts stay where they are.
    void seal() { m_keys.insert(m_texts.begin(), m_texts.end()); }
    [[nodiscard]] bool contains(std::string_view key) const {
        // The flag tests come first; a key that passes them is looked up in the set, which stays
        // empty until seal.
        return m_lastBytes[Last(key)] && m_lengths[std::min(key.size(), kLongLength)] && m_keys.contains(key);
    }

private:
    static constexpr size_t kLongLength = 63;
    // The empty key counts as ending in byte 0.
    static unsigned char Last(std::string_view key) { return key.empty() ? 0 : static_cast<unsigned char>(key.back()); }
    std::deque<std::string> m_texts;
    std::unordered_set<std::string_view> m_keys;
    std::array<bool, 256> m_lastBytes{};
    std::array<bool, kLongLength + 1> m_lengths{};
};

// The old entries whose key did not change, at their rows' new places, merged in key order with the
// changed keys' first rows.
template <typename Less>
std::vector<uint32_t> MergeFirstRows(const std::vector<uint32_t>& old, const std::vector<uint32_t>& newIndexOf,
                                     const std::function<bool(uint32_t)>& oldKeyChanged,
                                     std::vector<uint32_t> changedFirstRows, Less newRowBefore) {
    // Needs old in key order; kept entries keep both key and first row, so their mapped indices
    // stay in order and one merge pass suffices.
    std::sort(changedFirstRows.begin(), changedFirstRows.end(), newRowBefore);
    std::vector<uint32_t> merged;
    merged.reserve(old.size() + changedFirstRows.size());
    size_t next = 0;
    for (const uint32_t oldRow : old) {
        // A removed or changed key's entry is replaced by that key's new first row, if any row
        // still has the key.
        if (oldKeyChanged(oldRow)) continue;
        const uint32_t row = newIndexOf[oldRow];
        while (next < changedFirstRows.size() && newRowBefore(changedFirstRows[next], row))
            merged.push_back(changedFirstRows[next++]);
        merged.push_back(row);
    }
    while (next < changedFirstRows.size()) merged.push_back(changedFirstRows[next++]);
    return merged;
}

}  // namespace

void CodeIndex::patch(const CodeIndex& old, const PriceRows& rows, const std::vector<uint32_t>& newIndexOf,
                      const std::vector<std::string>& changedCodes) {
    ChangedKeys trimmedKeys(changedCodes.size()), strippedKeys(changedCodes.size());
    std::unordered_set<int64_t> numberKeys;
    // Filtering by last byte stays on only while every changed value is non-negative.
    bool numbersFiltered = true;
    std::array<bool, 256> numberLastBytes{};
    for (const std::string& code : changedCodes) {
        const std::string_view trimmed = common::TrimBlanks(code);
        trimmedKeys.add(trimmed);
        strippedKeys.add(WithoutLeadingZeros(trimmed));
        if (const std::optional<int64_t> value = CodeToInt64(code)) {
            numberKeys.insert(*value);
            // A code of that value ends in its last decimal or hexadecimal digit, unless it is negative.
            if (*value < 0) {
                numbersFiltered = false;
                continue;
            }
            // Example: 26 sets '6' for decimal, and 'a' and 'A' for hexadecimal 1A.
            const auto decimal = static_cast<size_t>(*value % 10), hexadecimal = static_cast<size_t>(*value % 16);
            numberLastBytes[static_cast<unsigned char>('0' + decimal)] = true;
            numberLastBytes[static_cast<unsigned char>("0123456789abcdef"[hexadecimal])] = true;
            numberLastBytes[static_cast<unsigned char>("0123456789ABCDEF"[hexadecimal])] = true;
        }
    }

    trimmedKeys.seal();
    strippedKeys.seal();
    // One pass over the new rows: the first row of every changed key, and the longest trimmed code.
    const auto count = static_cast<uint32_t>(rows.size());
    std::unordered_map<std::string_view, uint32_t> trimmedFirst, strippedFirst;
    std::map<int64_t, uint32_t> numberFirst;
    m_longestTrimmed = 0;
    // Rows are visited in ascending order and emplace keeps an existing entry, so each map holds
    // the lowest row of its key.
    for (uint32_t i = 0; i < count; ++i) {
        const std::string_view code = rows.code(i);
        const std::string_view trimmed = common::TrimBlanks(code);
        m_longestTrimmed = std::max(m_longestTrimmed, trimmed.size());
        if (trimmedKeys.contains(trimmed)) trimmedFirst.emplace(trimmed, i);
        if (const std::string_view stripped = WithoutLeadingZeros(trimmed); strippedKeys.contains(stripped))
            strippedFirst.emplace(stripped, i);
        // Cheap tests come first: with no changed values CodeToInt64 is never called, and a blank
        // code tests byte 0, which no digit flag sets.
        if (!numberKeys.empty() && !code.empty() &&
            (!numbersFiltered || numberLastBytes[static_cast<unsigned char>(trimmed.empty() ? 0 : trimmed.back())]))
            if (const std::optional<int64_t> value = CodeToInt64(code); value && numberKeys.contains(*value))
                numberFirst.emplace(*value, i);
    }
    // The stand-in for the empty rows holds the empty code, after every data row.
    if (trimmedKeys.contains(std::string_view())) trimmedFirst.emplace(std::string_view(), count);
    if (strippedKeys.contains(std::string_view())) strippedFirst.emplace(std::string_view(), count);

    std::vector<uint32_t> firstRows;
    // The unordered map's order does not matter, because MergeFirstRows sorts these rows by their
    // keys.
    for (const auto& [key, row] : trimmedFirst) firstRows.push_back(row);
    m_byReversedTrimmed = MergeFirstRows(
        old.m_byReversedTrimmed, newIndexOf,
        [&](uint32_t oldRow) {
            // A key counts as changed when its row left or its trimmed code is among the changed
            // codes; entries of other keys keep their first row.
            return newIndexOf[oldRow] == kRemoved || trimmedKeys.contains(TrimmedAt(rows, newIndexOf[oldRow]));
        },
        std::move(firstRows),
        [&](uint32_t a, uint32_t b) { return CompareReversed(TrimmedAt(rows, a), TrimmedAt(rows, b)) < 0; });
    // firstRows was moved from, so clear gives a known empty vector before it is refilled.
    firstRows.clear();
    for (const auto& [key, row] : strippedFirst) firstRows.push_back(row);
    m_byStripped = MergeFirstRows(
        old.m_byStripped, newIndexOf,
        [&](uint32_t oldRow) {
            return newIndexOf[oldRow] == kRemoved ||
                   strippedKeys.contains(WithoutLeadingZeros(TrimmedAt(rows, newIndexOf[oldRow])));
        },
        std::move(firstRows),
        [&](uint32_t a, uint32_t b) {
            return WithoutLeadingZeros(TrimmedAt(rows, a)) < WithoutLeadingZeros(TrimmedAt(rows, b));
        });
    // The reversed-order array was replaced, so its block minima are built anew.
    buildSparse();

    std::vector<int64_t> numbers;
    std::vector<uint32_t> numberRows;
    numbers.reserve(old.m_numbers.size() + numberFirst.size());
    numberRows.reserve(old.m_numbers.size() + numberFirst.size());
    // numberFirst is ordered by value, so it is walked alongside old.m_numbers as a merge.
    auto changed = numberFirst.begin();
    for (size_t i = 0; i < old.m_numbers.size(); ++i) {
        const int64_t value = old.m_numbers[i];
        if (numberKeys.contains(value)) continue;  // its first row is among the changed ones, or gone
        for (; changed != numberFirst.end() && changed->first < value; ++changed) {
            numbers.push_back(changed->first);
            numberRows.push_back(changed->second);
        }
        numbers.push_back(value);
        // A value outside the changed ones keeps its row, which was not removed, at that row's new
        // index.
        numberRows.push_back(newIndexOf[old.m_numberRows[i]]);
    }
    for (; changed != numberFirst.end(); ++changed) {
        numbers.push_back(changed->first);
        numberRows.push_back(changed->second);
    }
    m_numbers = std::move(numbers);
    m_numberRows = std::move(numberRows);
}

std::optional<int> CodeIndex::find(const PriceRows& rows, std::string_view code, int32_t n) const {
    const std::string_view trimmed = common::TrimBlanks(code);
    uint32_t best = kNoRow;
    // Without a positive length, only the exact trimmed code and the numeric value can match.
    if (n <= 0) {
        // NormalizeCode leaves the trimmed text itself.
        best = trimmedEqual(rows, trimmed);
    } else {
        const auto length = static_cast<size_t>(n);
        std::string padded;
        std::string_view ending;  // the normalised query: exactly n bytes
        // Example with n = 3: "0042" gives ending "042" and stripped "42". With n = 6 it pads to
        // "000042", and stripping still gives "42".
        if (trimmed.size() >= length) {
            ending = trimmed.substr(trimmed.size() - length);
        } else if (length <= m_longestTrimmed) {
            padded.assign(length - trimmed.size(), '0');
            padded += trimmed;
            ending = padded;
        }
        // Codes shorter than n compare as filled with "0" in front.
        const std::string_view stripped = WithoutLeadingZeros(trimmed.size() >= length ? ending : trimmed);
        if (length <= m_longestTrimmed) best = suffixRangeMinimum(rows, ending);
        best = std::min(best, strippedEqual(rows, stripped));
    }
    // The numeric test reads the untrimmed query and accepts whatever CodeToInt64 turns into a
    // value.
    if (const std::optional<int64_t> value = CodeToInt64(code)) best = std::min(best, numberEqual(*value));
    if (best == kNoRow) return std::nullopt;
    return static_cast<int>(best) + 1;
}

uint32_t CodeIndex::suffixRangeMinimum(const PriceRows& rows, std::string_view ending) const {
    // Example: codes "142", "42" and "7" sort reversed as "24", "241", "7"; ending "42" bounds the
    // first two, and their minimum is the earliest row.
    const auto begin = std::partition_point(m_byReversedTrimmed.begin(), m_byReversedTrimmed.end(),
                                            [&](uint32_t i) { return CompareEnding(TrimmedAt(rows, i), ending) < 0; });
    const auto end = std::partition_point(begin, m_byReversedTrimmed.end(),
                                          [&](uint32_t i) { return CompareEnding(TrimmedAt(rows, i), ending) <= 0; });
    return rangeMinimum(static_cast<size_t>(begin - m_byReversedTrimmed.begin()),
                        static_cast<size_t>(end - m_byReversedTrimmed.begin()));
}

uint32_t CodeIndex::trimmedEqual(const PriceRows& rows, std::string_view trimmed) const {
    const auto it = std::partition_point(m_byReversedTrimmed.begin(), m_byReversedTrimmed.end(),
                                         [&](uint32_t i) { return CompareReversed(TrimmedAt(rows, i), trimmed) < 0; });
    // partition_point gives the first code not below trimmed in reversed order; only an exact
    // equal counts.
    if (it == m_byReversedTrimmed.end() || TrimmedAt(rows, *it) != trimmed) return kNoRow;
    return *it;
}

uint32_t CodeIndex::strippedEqual(const PriceRows& rows, std::string_view stripped) const {
    const auto it = std::partition_point(m_byStripped.begin(), m_byStripped.end(), [&](uint32_t i) {
        return WithoutLeadingZeros(TrimmedAt(rows, i)) < stripped;
    });
    if (it == m_byStripped.end() || WithoutLeadingZeros(TrimmedAt(rows, *it)) != stripped) return kNoRow;
    return *it;
}

uint32_t CodeIndex::numberEqual(int64_t value) const {
    // The ascending values allow lower_bound, and the parallel array at the same position gives
    // the row.
    const auto it = std::lower_bound(m_numbers.begin(), m_numbers.end(), value);
    if (it == m_numbers.end() || *it != value) return kNoRow;
    return m_numberRows[static_cast<size_t>(it - m_numbers.begin())];
}

uint32_t CodeIndex::rangeMinimum(size_t begin, size_t end) const {
    // An empty run, as when no code ends in the query, gives no row.
    if (begin >= end) return kNoRow;
    const size_t firstBlock = begin / kBlock;
    const size_t lastBlock = (end - 1) / kBlock;
    auto scan = [&](size_t from, size_t to) {
        return *std::min_element(m_byReversedTrimmed.begin() + static_cast<std::ptrdiff_t>(from),
                                 m_byReversedTrimmed.begin() + static_cast<std::ptrdiff_t>(to));
    };
    // Within one block or two adjacent ones, at most 64 entries are scanned directly.
    if (lastBlock - firstBlock <= 1) return scan(begin, end);
    // Here the end blocks are at least two apart, so at least one whole block lies between the two
    // partly covered blocks scanned here.
    uint32_t best = std::min(scan(begin, (firstBlock + 1) * kBlock), scan(lastBlock * kBlock, end));
    // Whole blocks firstBlock + 1 .. lastBlock - 1: two overlapping power-of-two spans.
    const size_t from = firstBlock + 1;
    const size_t blocks = lastBlock - from;
    // Example: begin 10 and end 250 give blocks 0 and 7, so six whole blocks 1 to 6 at level 2,
    // spanning blocks 1 to 4 and 3 to 6.
    const size_t level = static_cast<size_t>(std::bit_width(blocks)) - 1;
    const uint32_t* minima = m_sparse.data() + level * m_blockCount;
    best = std::min({best, minima[from], minima[lastBlock - (size_t{1} << level)]});
    return best;
}

size_t CodeIndex::memoryBytes() const {
    // Counts the five vectors' capacities rather than their sizes; the fixed members are not
    // included.
    return (m_byReversedTrimmed.capacity() + m_sparse.capacity() + m_byStripped.capacity() + m_numberRows.capacity()) *
               sizeof(uint32_t) +
           m_numbers.capacity() * sizeof(int64_t);
}

}  // namespace catalogue
