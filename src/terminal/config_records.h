#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "qx730pel.h"

// The three configuration records and the operator's fields that fill them.
namespace terminal {

// Field texts as the operator types and sees them (UTF-8); the records carry code page 1252.
// sentBy: for a received record, the terminal that sent it (the id the library wrote into it);
// a send ignores it and goes to the selected terminal.
struct NetworkFields {
    std::string servip, cliip, netmask, text1, text2, text3, text4;
    std::string timeexi;  // decimal text of the display time
    int32_t sentBy = 0;
};

struct UpdateFields {
    std::string gateway, nameserver, tcname, updserver, updusr, updpass;
    int32_t sentBy = 0;
};

struct ParamFields {
    bool dynamicip = false;
    bool findserver = false;
    int32_t sentBy = 0;
};

// Names a field in the messages that refuse a send: its label as the operator sees it.
struct FieldLabels {
    std::string servip, cliip, netmask, text1, text2, text3, text4;
    std::string gateway, nameserver, tcname, updserver, updusr, updpass;
    std::string timeexi;
};

// A send refused before anything went out: the text does not fit its field or its code page.
struct FieldRefused {
    std::string message;  // UTF-8: it may name a character that code page 1252 cannot hold
};

// The integer conversion of the display time: leading blanks, an optional sign, then decimal digits
// or hexadecimal digits after "$", "x", "X", "0x" or "0X", nothing after them, within 32 bits.
// Throws std::runtime_error "'<text>' não é um valor inteiro válido" (code page 1252) otherwise.
[[nodiscard]] int32_t StrToInt(std::string_view text);

// Build a record for terminal tcid; throw FieldRefused for a text that does not fit or a number
// outside its field's range (0 to 255), and the conversion error of StrToInt for a display time
// that is not an integer.
[[nodiscard]] stconfig BuildConfig(int32_t tcid, const NetworkFields& fields, const FieldLabels& labels);
[[nodiscard]] stupdconfig BuildUpdConfig(int32_t tcid, const UpdateFields& fields, const FieldLabels& labels);
[[nodiscard]] stparam BuildParam(int32_t tcid, const ParamFields& fields);

[[nodiscard]] NetworkFields ShowConfig(const stconfig& record);
[[nodiscard]] UpdateFields ShowUpdConfig(const stupdconfig& record);
[[nodiscard]] ParamFields ShowParam(const stparam& record);

}  // namespace terminal
