/*
 * Text helpers for code page 1252 byte strings: padding and cutting by byte count, trimming, and
 * number formatting under a digit mask. ProgramSeparators reads the decimal and thousands
 * separators of the environment's locale once and converts them to code page 1252. FormatPadded
 * runs a value through ReadMask, RoundedDigits and FormatWithMask, then pads the result on the
 * left to the mask's length.
 */
#include "common/text.h"

#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <clocale>
#include <cmath>

namespace common {
namespace {

bool IsBlank(char c) {
    // Every control byte and the space count as blank; bytes above 127 do not.
    return static_cast<unsigned char>(c) <= 32;
}

// The locale reports its separators in its own code set; the system's texts are code page 1252.
std::string ToCodePage1252(std::string_view separator, std::string_view fallback) {
    if (separator.empty()) return {};
    // A single ASCII byte reads the same in every code set.
    if (separator.size() == 1 && static_cast<unsigned char>(separator[0]) < 128) return std::string(separator);
    if (separator == "\xC2\xA0" || separator == "\xE2\x80\xAF" || separator == "\xE2\x80\x89")
        return "\xA0";                                         // the no-break and narrow spaces
    if (separator == "\xE2\x80\x99") return "\x92";            // right single quotation mark
    if (separator.size() == 1) return std::string(separator);  // a single-byte code set: taken as it is
    // Any other multibyte separator takes the fallback: "." for the decimal point and no character
    // for grouping.
    return std::string(fallback);
}

NumberSeparators ReadLocaleSeparators() {
    NumberSeparators separators{".", ""};
    // A private locale object: reading the environment's separators must not change the global locale.
    locale_t locale = newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(nullptr));
    // Without a locale, this function's defaults hold: "." for decimals and no grouping character,
    // unlike the struct's own defaults.
    if (locale == static_cast<locale_t>(nullptr)) return separators;
    const char* decimal = nl_langinfo_l(RADIXCHAR, locale);
    const char* thousands = nl_langinfo_l(THOUSEP, locale);
    // An empty decimal separator keeps "."; an empty thousands separator is allowed and means no
    // grouping character.
    if (decimal != nullptr && *decimal != '\0') separators.decimal = ToCodePage1252(decimal, ".");
    if (thousands != nullptr) separators.thousands = ToCodePage1252(thousands, "");
    // The strings from nl_langinfo_l belong to the locale object, so they have already been copied
    // into std::string before it is freed.
    freelocale(locale);
    return separators;
}

// The mask features the system needs: '0' and '#' digit places, ',' in the integer part for grouping
// by three, '.' before the decimal places.
struct MaskLayout {
    int minimumIntegerDigits = 0;
    int decimals = 0;
    int minimumDecimals = 0;
    bool grouping = false;
};

MaskLayout ReadMask(std::string_view mask) {
    MaskLayout layout;
    bool inDecimals = false;
    for (char c : mask) {
        // Only the first "." switches to decimals. Later dots, and any byte that is not one of
        // these features, are ignored.
        if (c == '.' && !inDecimals) {
            inDecimals = true;
        } else if (c == '0' || c == '#') {
            if (inDecimals) {
                ++layout.decimals;
                // A "#" place after the last "0" is optional. For example, "#,##0.0#" gives 2
                // decimals with at least 1, at least 1 integer digit, and grouping.
                if (c == '0') layout.minimumDecimals = layout.decimals;
            } else if (c == '0') {
                ++layout.minimumIntegerDigits;
            }
        } else if (c == ',' && !inDecimals) {
            layout.grouping = true;
        }
    }
    return layout;
}

// Integer and decimal digits of |value| rounded to `decimals` places, a tie (judged on the exact
// binary value) going away from zero.
void RoundedDigits(double magnitude, int decimals, std::string& integerDigits, std::string& decimalDigits) {
    // 1074 decimals hold every double exactly, so the digit after the last kept one is never itself rounded.
    constexpr int kExactDecimals = 1074;
    // Room for the at most 309 integer digits of a double, the point and 1074 decimals, with spare
    // bytes.
    std::array<char, 310 + 1 + kExactDecimals + 8> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), magnitude, std::chars_format::fixed,
                                      kExactDecimals);
    const std::string_view exact(buffer.data(), static_cast<size_t>(result.ptr - buffer.data()));
    const size_t point = exact.find('.');
    integerDigits = std::string(exact.substr(0, point));
    const std::string_view fraction = exact.substr(point + 1);
    decimalDigits = std::string(fraction.substr(0, static_cast<size_t>(decimals)));
    // The digit after the last kept place decides. Since the digits are exact, only a true tie
    // shows a 5 followed by zeros, and it rounds up: 0.125 to 2 places looks at "5" and becomes
    // 0.13.
    if (fraction[static_cast<size_t>(decimals)] < '5') return;
    std::string all = integerDigits + decimalDigits;
    size_t i = all.size();
    // Adds one at the last kept digit and carries left through nines. For example, 9.996 to 2
    // places turns "999" into "1000", which is then split into "10" and "00".
    while (i > 0) {
        --i;
        if (all[i] != '9') {
            ++all[i];
            break;
        }
        all[i] = '0';
        if (i == 0) all.insert(all.begin(), '1');
    }
    integerDigits = all.substr(0, all.size() - static_cast<size_t>(decimals));
    decimalDigits = all.substr(all.size() - static_cast<size_t>(decimals));
}

std::string FormatWithMask(std::string_view mask, double value, const NumberSeparators& separators) {
    if (std::isnan(value)) return "NAN";
    if (std::isinf(value)) return value < 0 ? "-INF" : "INF";

    const MaskLayout layout = ReadMask(mask);
    std::string integerDigits;
    std::string decimalDigits;
    RoundedDigits(std::fabs(value), layout.decimals, integerDigits, decimalDigits);

    // Trailing zeros beyond the mask's required decimals are dropped: under "0.##", 1.50 shows as
    // "1.5", and 1.00 shows as "1" with no decimal separator.
    while (static_cast<int>(decimalDigits.size()) > layout.minimumDecimals && decimalDigits.back() == '0')
        decimalDigits.pop_back();
    const size_t firstSignificant = integerDigits.find_first_not_of('0');
    // All leading zeros go, including the single zero of a zero integer part; zeros are then put
    // back up to the mask's minimum. So 0.5 under "#.0" shows with no integer digit: just the
    // decimal separator and 5.
    integerDigits.erase(0, firstSignificant == std::string::npos ? integerDigits.size() : firstSignificant);
    if (static_cast<int>(integerDigits.size()) < layout.minimumIntegerDigits)
        integerDigits.insert(0, static_cast<size_t>(layout.minimumIntegerDigits) - integerDigits.size(), '0');

    std::string text;
    // A value that rounds to zero shows no sign.
    const bool roundsToZero = integerDigits.find_first_not_of('0') == std::string::npos &&
                              decimalDigits.find_first_not_of('0') == std::string::npos;
    if (value < 0 && !roundsToZero) text += '-';
    for (size_t i = 0; i < integerDigits.size(); ++i) {
        // A separator goes before each digit that starts a group of three counted from the right.
        // For 1234567, indices 1 and 4 leave 6 and 3 digits, giving 1.234.567 when the separator
        // is ".".
        if (layout.grouping && i > 0 && (integerDigits.size() - i) % 3 == 0) text += separators.thousands;
        text += integerDigits[i];
    }
    if (!decimalDigits.empty()) {
        text += separators.decimal;
        text += decimalDigits;
    }
    return text;
}

}  // namespace

const NumberSeparators& ProgramSeparators() {
    // Initialised once, on the first call, as a function-local static, so locale changes made
    // later are not seen.
    static const NumberSeparators separators = ReadLocaleSeparators();
    return separators;
}

std::string PadText(std::string_view text, std::string_view fill, int32_t n, bool onLeft) {
    const int64_t missing = static_cast<int64_t>(n) - static_cast<int64_t>(text.size());
    // A width at or below the text's length, or an empty fill, returns the text unchanged; the
    // text is never cut.
    if (missing <= 0 || fill.empty()) return std::string(text);
    std::string padding;
    padding.reserve(static_cast<size_t>(missing) * fill.size());
    // The fill is repeated once per missing byte, so a longer fill overshoots the width:
    // PadText("ab", "xy", 4, true) gives "xyxyab".
    for (int64_t i = 0; i < missing; ++i) padding += fill;
    return onLeft ? padding.append(text) : std::string(text).append(padding);
}

std::string Spaces(int32_t n) {
    return n > 0 ? std::string(static_cast<size_t>(n), ' ') : std::string();
}

std::string RightPart(std::string_view text, int32_t n) {
    // A zero or negative width returns the whole text.
    if (n <= 0) return std::string(text);
    const size_t count = std::min(static_cast<size_t>(n), text.size());
    // Takes the last n bytes and pads them on the left to exactly n: RightPart("abc", 5) gives two
    // spaces then "abc", and RightPart("abcdef", 3) gives "def".
    return Spaces(n - static_cast<int32_t>(count)).append(text.substr(text.size() - count));
}

std::string FormatPadded(std::string_view mask, double value) {
    return FormatPadded(mask, value, ProgramSeparators());
}

std::string FormatPadded(std::string_view mask, double value, const NumberSeparators& separators) {
    // Right-aligns the number in a field as wide as the mask. A longer result, such as one with a
    // sign or extra integer digits, is left at its full length.
    return PadText(FormatWithMask(mask, value, separators), " ", static_cast<int32_t>(mask.size()), true);
}

std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

}  // namespace common
