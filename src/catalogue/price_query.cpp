#include "catalogue/price_query.h"

#include <limits>

#include "catalogue/price_table.h"
#include "common/text.h"

namespace catalogue {
namespace {

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string CutToAnswer(std::string text)
{
    if (text.size() > kAnswerTextLength)
        text.resize(kAnswerTextLength);
    return text;
}

}  // namespace

std::string NormalizeCode(std::string_view text, int32_t n)
{
    std::string normalized(common::TrimBlanks(text));
    if (n <= 0)
        return normalized;
    if (normalized.size() > static_cast<size_t>(n))
        return common::RightPart(normalized, n);
    normalized.insert(0, static_cast<size_t>(n) - normalized.size(), '0');
    return normalized;
}

std::optional<int64_t> CodeToInt64(std::string_view text)
{
    size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    bool hexadecimal = false;
    if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
        hexadecimal = true;
        i += 1;
    } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        hexadecimal = true;
        i += 2;
    }
    if (i >= text.size())
        return std::nullopt;

    uint64_t magnitude = 0;
    if (hexadecimal) {
        for (; i < text.size(); ++i) {
            const int digit = HexDigit(text[i]);
            if (digit < 0 || magnitude > (std::numeric_limits<uint64_t>::max() >> 4))
                return std::nullopt;
            magnitude = magnitude * 16 + static_cast<uint64_t>(digit);
        }
    } else {
        const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
        for (; i < text.size(); ++i) {
            if (text[i] < '0' || text[i] > '9')
                return std::nullopt;
            const auto digit = static_cast<uint64_t>(text[i] - '0');
            if (magnitude > (limit - digit) / 10)
                return std::nullopt;
            magnitude = magnitude * 10 + digit;
        }
    }
    // Unsigned negation: hexadecimal reads as two's complement, and -2^63 stays representable.
    return static_cast<int64_t>(negative ? uint64_t{0} - magnitude : magnitude);
}

bool AnswerPriceQuery(const PriceTable& table, int32_t terminalId, std::string_view code, int32_t n,
                      std::string_view currency, AnswerSender& sender)
{
    const std::optional<int> row = table.findRow(code, n);
    const std::string description(row ? table.cell(1, *row) : kNotFoundDescription);
    std::string price(currency.substr(0, kAnswerTextLength));
    if (row)
        price += table.cell(2, *row);
    else
        price += '0';
    sender.sendAnswer(terminalId, CutToAnswer(description), CutToAnswer(std::move(price)));
    return row.has_value();
}

std::optional<int> LinearAnswerRow(const PriceTable& table, std::string_view code, int32_t n)
{
    // The query side of each test does not change from row to row.
    const std::string normalizedCode = NormalizeCode(code, n);
    const std::optional<int64_t> number = CodeToInt64(code);
    for (int row = 1; row < table.rowCount(); ++row) {
        const std::string_view cell = table.cell(0, row);
        if (cell == code || NormalizeCode(cell, n) == normalizedCode)
            return row;
        if (number && CodeToInt64(cell) == number)
            return row;
    }
    return std::nullopt;
}

}  // namespace catalogue
