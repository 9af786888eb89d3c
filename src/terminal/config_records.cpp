#include "terminal/config_records.h"

#include <cstring>
#include <limits>
#include <stdexcept>

#include "common/cp1252.h"

namespace terminal {
namespace {

std::string Cp(std::string_view utf8) { return common::Utf8ToCp1252(utf8).value_or(std::string(utf8)); }

// Copies text and its NUL into a field of N bytes, refusing what does not fit.
template <size_t N>
void PutText(char (&field)[N], std::string_view utf8, const std::string& label) {
    const auto bytes = common::Utf8ToCp1252(utf8);
    if (!bytes) {
        const std::string character = common::CharacterName(common::FirstUnencodable(utf8).value_or(U'\uFFFD'));
        throw FieldRefused{label + ": the character " + character +
                           " cannot be sent; the field holds code page 1252 characters only, at most " +
                           std::to_string(N - 1) + " of them."};
    }
    if (bytes->size() > N - 1) {
        throw FieldRefused{label + ": " + std::to_string(bytes->size()) +
                           " characters do not fit; the field holds at most " + std::to_string(N - 1) + "."};
    }
    std::memcpy(field, bytes->data(), bytes->size());
    field[bytes->size()] = '\0';
}

template <size_t N>
std::string GetText(const char (&field)[N]) {
    const size_t length = strnlen(field, N);
    return common::Cp1252ToUtf8(std::string_view(field, length));
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

int32_t StrToInt(std::string_view text) {
    const auto fail = [&]() -> int32_t {
        throw std::runtime_error("'" + std::string(text) + "' n\xE3o \xE9 um valor inteiro v\xE1lido");
    };
    size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    bool hex = false;
    if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
        hex = true;
        ++i;
    } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        hex = true;
        i += 2;
    }
    if (i == text.size()) return fail();
    uint64_t value = 0;
    for (; i < text.size(); ++i) {
        const int digit = hex ? HexDigit(text[i]) : (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1);
        if (digit < 0) return fail();
        value = value * (hex ? 16 : 10) + uint64_t(digit);
        if (value > (hex ? 0xFFFFFFFFull : 0x80000000ull)) return fail();
    }
    if (hex) {
        const auto bits = static_cast<int32_t>(static_cast<uint32_t>(value));
        return negative ? static_cast<int32_t>(0u - static_cast<uint32_t>(bits)) : bits;
    }
    if (!negative && value > uint64_t(std::numeric_limits<int32_t>::max())) return fail();
    return negative ? static_cast<int32_t>(-static_cast<int64_t>(value)) : static_cast<int32_t>(value);
}

stconfig BuildConfig(int32_t tcid, const NetworkFields& f, const FieldLabels& l) {
    stconfig r{};
    r.tcid = tcid;
    PutText(r.servip, f.servip, l.servip);
    PutText(r.cliip, f.cliip, l.cliip);
    PutText(r.netmask, f.netmask, l.netmask);
    PutText(r.text1, f.text1, l.text1);
    PutText(r.text2, f.text2, l.text2);
    PutText(r.text3, f.text3, l.text3);
    PutText(r.text4, f.text4, l.text4);
    // A value the byte cannot hold is refused: cut to its low byte, 300 would go out as 44.
    const int32_t time = StrToInt(Cp(f.timeexi));
    if (time < 0 || time > 255)
        throw FieldRefused{l.timeexi + ": " + f.timeexi + " is outside the range 0 to 255; nothing was sent."};
    r.timeexi = static_cast<uint8_t>(time);
    return r;
}

stupdconfig BuildUpdConfig(int32_t tcid, const UpdateFields& f, const FieldLabels& l) {
    stupdconfig r{};
    r.tcid = tcid;
    PutText(r.gateway, f.gateway, l.gateway);
    PutText(r.nameserver, f.nameserver, l.nameserver);
    PutText(r.tcname, f.tcname, l.tcname);
    PutText(r.updserver, f.updserver, l.updserver);
    PutText(r.updusr, f.updusr, l.updusr);
    PutText(r.updpass, f.updpass, l.updpass);
    return r;
}

stparam BuildParam(int32_t tcid, const ParamFields& f) {
    stparam r{};
    r.tcid = tcid;
    r.dynamicip = f.dynamicip ? 1 : 0;
    r.findserver = f.findserver ? 1 : 0;
    return r;
}

NetworkFields ShowConfig(const stconfig& r) {
    return {GetText(r.servip), GetText(r.cliip), GetText(r.netmask), GetText(r.text1), GetText(r.text2),
            GetText(r.text3),  GetText(r.text4), std::to_string(unsigned(r.timeexi)), r.tcid};
}

UpdateFields ShowUpdConfig(const stupdconfig& r) {
    return {GetText(r.gateway), GetText(r.nameserver), GetText(r.tcname),
            GetText(r.updserver), GetText(r.updusr), GetText(r.updpass), r.tcid};
}

ParamFields ShowParam(const stparam& r) { return {r.dynamicip != 0, r.findserver != 0, r.tcid}; }

}  // namespace terminal
