/*
 * Answers a terminal's price query from the table, and provides the code comparisons its search
 * uses: NormalizeCode's trimmed, length-fitted text and CodeToInt64's integer reading.
 * LinearAnswerRow repeats that search row by row, to check the table's own lookup against it.
 */
#include "catalogue/price_query.h"

#include "base/integer_text.h"
#include "catalogue/price_table.h"
#include "common/text.h"

namespace catalogue {
namespace {

std::string CutToAnswer(std::string text) {
    if (text.size() > kAnswerTextLength) text.resize(kAnswerTextLength);
    return text;
}

}  // namespace

std::string NormalizeCode(std::string_view text, int32_t n) {
    std::string normalized(common::TrimBlanks(text));
    if (n <= 0) return normalized;
    // With n = 5, "  42 " trims to "42" and gets three zeros in front, giving "00042", while
    // "1234567" keeps "34567".
    if (normalized.size() > static_cast<size_t>(n)) return common::RightPart(normalized, n);
    normalized.insert(0, static_cast<size_t>(n) - normalized.size(), '0');
    return normalized;
}

std::optional<int64_t> CodeToInt64(std::string_view text) {
    return base::ParseInteger(text, 64);
}

bool AnswerPriceQuery(const PriceTable& table, int32_t terminalId, std::string_view code, int32_t n,
                      std::string_view currency, AnswerSender& sender) {
    const std::optional<int> row = table.findRow(code, n);
    const std::string description(row ? table.cell(1, *row) : kNotFoundDescription);
    // The currency is cut before the price cell is added, and then the whole text is cut again.
    // When no row matched, the price reads as the currency followed by 0.
    std::string price(currency.substr(0, kAnswerTextLength));
    if (row)
        price += table.cell(2, *row);
    else
        price += '0';
    sender.sendAnswer(terminalId, CutToAnswer(description), CutToAnswer(std::move(price)));
    return row.has_value();
}

std::optional<int> LinearAnswerRow(const PriceTable& table, std::string_view code, int32_t n) {
    // The query side of each test does not change from row to row.
    const std::string normalizedCode = NormalizeCode(code, n);
    const std::optional<int64_t> number = CodeToInt64(code);
    for (int row = 1; row < table.rowCount(); ++row) {
        const std::string_view cell = table.cell(0, row);
        if (cell == code || NormalizeCode(cell, n) == normalizedCode) return row;
        if (number && CodeToInt64(cell) == number) return row;
    }
    return std::nullopt;
}

}  // namespace catalogue
