#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace catalogue {

class PriceTable;

// Where an answer goes: the terminal service hands it to the terminal-server library.
class AnswerSender {
public:
    virtual ~AnswerSender() = default;
    virtual void sendAnswer(int32_t terminalId, std::string_view description, std::string_view price) = 0;
};

inline constexpr size_t kAnswerTextLength = 100;  // the library's buffers: 100 bytes and a NUL
inline constexpr std::string_view kNotFoundDescription = "Produto Inexistente";

// Trimmed of bytes 0..32, then cut to its last n bytes or filled with "0" in front to n bytes.
// For n of 0 or less the trimmed text.
[[nodiscard]] std::string NormalizeCode(std::string_view text, int32_t n);

// Leading spaces, an optional sign, then decimal digits within signed 64 bits or a "$", "x", "X",
// "0x" or "0X" prefix and hexadecimal digits within 64 bits (two's complement); nothing after.
[[nodiscard]] std::optional<int64_t> CodeToInt64(std::string_view text);

// Answers one query from the first row in table order whose code equals the query code exactly,
// after NormalizeCode to n on both sides, or as 64-bit integers; else the not-found answer.
// The price text is the currency followed by the price cell, cut to 100 bytes like the description.
// True when a row was found.
bool AnswerPriceQuery(const PriceTable& table, int32_t terminalId, std::string_view code, int32_t n,
                      std::string_view currency, AnswerSender& sender);

// The same search as a scan over every row in table order, without the index: the reference that
// the index must agree with.
[[nodiscard]] std::optional<int> LinearAnswerRow(const PriceTable& table, std::string_view code, int32_t n);

}  // namespace catalogue
