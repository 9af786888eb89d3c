#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "qx730pel.h"

// The three configuration records and the operator's fields that fill them. Each record has one table
// of its fields below; building, showing, captions, the window's edits, the web console's forms and the
// simulator's description all follow it. docs/records.md says how to add a field.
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

// Text: code page 1252 characters and their NUL. Flag: one byte, 1 or 0. Number: an integer the operator
// types, within [minimum, maximum], little-endian in its bytes.
enum class FieldKind { Text, Flag, Number };

// One field of a record: where the packed record holds it, what it holds, and how people see it.
template <class Fields>
struct RecordField {
    const char* name;  // the record's field in qx730pel.h; the web console's JSON names it so too
    std::size_t offset;
    std::size_t width;  // bytes; a text holds width - 1 characters
    FieldKind kind;
    int32_t minimum = 0, maximum = 0;     // a number's range
    const char* languageKey;              // the control whose caption in the language file names the field
    const char* caption;                  // that control's caption before a language file is read
    const char* consoleLabel;             // the web console's label
    const char* control;                  // the window's edit (or check box, for a flag) object name
    const char* initialText = "";         // what the window's edit holds before a record arrives
    std::string Fields::*text = nullptr;  // Text and Number
    bool Fields::*flag = nullptr;         // Flag
};

// The record field's name, offset and width, from qx730pel.h itself.
#define PELNOR_RECORD_BYTES(Record, field) \
    .name = #field, .offset = offsetof(Record, field), .width = sizeof(Record::field)

inline constexpr RecordField<NetworkFields> kConfigFields[] = {
    {PELNOR_RECORD_BYTES(stconfig, servip), .kind = FieldKind::Text, .languageKey = "LabServIP",
     .caption = "IP Servidor", .consoleLabel = "Server IP", .control = "Edit16", .text = &NetworkFields::servip},
    {PELNOR_RECORD_BYTES(stconfig, cliip), .kind = FieldKind::Text, .languageKey = "LabCliIP", .caption = "IP Cliente",
     .consoleLabel = "Terminal IP", .control = "Edit17", .text = &NetworkFields::cliip},
    {PELNOR_RECORD_BYTES(stconfig, netmask), .kind = FieldKind::Text, .languageKey = "LabNetMask",
     .caption = "Mascara de Rede", .consoleLabel = "Net mask", .control = "Edit18", .text = &NetworkFields::netmask},
    {PELNOR_RECORD_BYTES(stconfig, text1), .kind = FieldKind::Text, .languageKey = "LabText1", .caption = "Texto 1",
     .consoleLabel = "Text 1", .control = "Edit19", .initialText = "Mensagem1", .text = &NetworkFields::text1},
    {PELNOR_RECORD_BYTES(stconfig, text2), .kind = FieldKind::Text, .languageKey = "LabText2", .caption = "Texto 2",
     .consoleLabel = "Text 2", .control = "Edit20", .initialText = "Consulte o Preco", .text = &NetworkFields::text2},
    {PELNOR_RECORD_BYTES(stconfig, text3), .kind = FieldKind::Text, .languageKey = "LabText3", .caption = "Texto 3",
     .consoleLabel = "Text 3", .control = "Edit22", .initialText = "Mensagem2", .text = &NetworkFields::text3},
    {PELNOR_RECORD_BYTES(stconfig, text4), .kind = FieldKind::Text, .languageKey = "LabText4", .caption = "Texto 4",
     .consoleLabel = "Text 4", .control = "Edit23", .initialText = "Consulte o Preco", .text = &NetworkFields::text4},
    // A value the byte cannot hold is refused: cut to its low byte, 300 would go out as 44.
    {PELNOR_RECORD_BYTES(stconfig, timeexi), .kind = FieldKind::Number, .minimum = 0, .maximum = 255,
     .languageKey = "LabTimeExi", .caption = "Tempo Exib", .consoleLabel = "Display time", .control = "Edit21",
     .initialText = "1", .text = &NetworkFields::timeexi},
};

inline constexpr RecordField<UpdateFields> kUpdConfigFields[] = {
    {PELNOR_RECORD_BYTES(stupdconfig, gateway), .kind = FieldKind::Text, .languageKey = "LabGateway",
     .caption = "GateWay", .consoleLabel = "Gateway", .control = "Edit10", .text = &UpdateFields::gateway},
    {PELNOR_RECORD_BYTES(stupdconfig, nameserver), .kind = FieldKind::Text, .languageKey = "LabNameServer",
     .caption = "Nome Server", .consoleLabel = "Name server", .control = "Edit11", .text = &UpdateFields::nameserver},
    {PELNOR_RECORD_BYTES(stupdconfig, tcname), .kind = FieldKind::Text, .languageKey = "LabTCName",
     .caption = "Nome Terminal", .consoleLabel = "Terminal name", .control = "Edit12", .text = &UpdateFields::tcname},
    {PELNOR_RECORD_BYTES(stupdconfig, updserver), .kind = FieldKind::Text, .languageKey = "LabSrv",
     .caption = "Upd. Server", .consoleLabel = "Update server", .control = "Edit13", .text = &UpdateFields::updserver},
    {PELNOR_RECORD_BYTES(stupdconfig, updusr), .kind = FieldKind::Text, .languageKey = "LabUsr",
     .caption = "Upd. Usuario", .consoleLabel = "Update user", .control = "Edit14", .text = &UpdateFields::updusr},
    {PELNOR_RECORD_BYTES(stupdconfig, updpass), .kind = FieldKind::Text, .languageKey = "LabPass",
     .caption = "Upd. Senha", .consoleLabel = "Update password", .control = "Edit15", .text = &UpdateFields::updpass},
};

// A flag's caption is its check box's own.
inline constexpr RecordField<ParamFields> kParamFields[] = {
    {PELNOR_RECORD_BYTES(stparam, dynamicip), .kind = FieldKind::Flag, .languageKey = "CBdynamicip",
     .caption = "IP Dinamico", .consoleLabel = "Dynamic IP", .control = "CBdynamicip", .flag = &ParamFields::dynamicip},
    {PELNOR_RECORD_BYTES(stparam, findserver), .kind = FieldKind::Flag, .languageKey = "CBfindserver",
     .caption = "Procura Servidor", .consoleLabel = "Find server", .control = "CBfindserver",
     .flag = &ParamFields::findserver},
};

#undef PELNOR_RECORD_BYTES

// Every record's table, for code that treats the three alike: visit(record, fields) with the record's
// type as a value (stconfig{}, ...) and its table.
template <class Visit>
void ForEachRecord(Visit&& visit) {
    visit(stconfig{}, kConfigFields);
    visit(stupdconfig{}, kUpdConfigFields);
    visit(stparam{}, kParamFields);
}

// Each fields struct's table, and whether it carries any field as text: code over a table leaves its
// text handling out for a record of flags only (which would otherwise reach a string through a null member).
template <class Fields>
struct FieldTable;
template <>
struct FieldTable<NetworkFields> {
    static constexpr const auto& fields = kConfigFields;
};
template <>
struct FieldTable<UpdateFields> {
    static constexpr const auto& fields = kUpdConfigFields;
};
template <>
struct FieldTable<ParamFields> {
    static constexpr const auto& fields = kParamFields;
};
template <class Fields>
inline constexpr bool kHasTextFields = [] {
    for (const auto& field : FieldTable<Fields>::fields)
        if (field.kind != FieldKind::Flag) return true;
    return false;
}();

// Names a field in the messages that refuse a send: its label as the operator sees it (UTF-8), by the
// field's language key. A key without a label names the field with an empty text.
using FieldLabels = std::map<std::string, std::string, std::less<>>;

// Why a send was refused before anything went out: the text does not fit its field or its code page, or
// a number is outside its range.
struct Refusal {
    std::string message;  // UTF-8: it may name a character that code page 1252 cannot hold
};

// A built record, or why it could not be built.
template <class Record>
class BuildResult {
public:
    BuildResult(const Record& record) : m_value(record) {}
    BuildResult(Refusal refusal) : m_value(std::move(refusal)) {}
    [[nodiscard]] bool has_value() const { return std::holds_alternative<Record>(m_value); }
    explicit operator bool() const { return has_value(); }
    [[nodiscard]] const Record& value() const { return std::get<Record>(m_value); }
    [[nodiscard]] const Record& operator*() const { return value(); }
    [[nodiscard]] const Refusal& error() const { return std::get<Refusal>(m_value); }

private:
    std::variant<Record, Refusal> m_value;
};

// The integer conversion of the display time: leading blanks, an optional sign, then decimal digits
// or hexadecimal digits after "$", "x", "X", "0x" or "0X", nothing after them, within 32 bits.
// Throws std::runtime_error "'<text>' não é um valor inteiro válido" (code page 1252) otherwise.
[[nodiscard]] int32_t StrToInt(std::string_view text);

// Build a record for terminal tcid from its table, field by field in the table's order; the first field
// that does not fit is refused. A number that is no integer throws the conversion error of StrToInt.
[[nodiscard]] BuildResult<stconfig> BuildConfig(int32_t tcid, const NetworkFields& fields, const FieldLabels& labels);
[[nodiscard]] BuildResult<stupdconfig> BuildUpdConfig(int32_t tcid, const UpdateFields& fields,
                                                      const FieldLabels& labels);
[[nodiscard]] stparam BuildParam(int32_t tcid, const ParamFields& fields);  // flags always fit

[[nodiscard]] NetworkFields ShowConfig(const stconfig& record);
[[nodiscard]] UpdateFields ShowUpdConfig(const stupdconfig& record);
[[nodiscard]] ParamFields ShowParam(const stparam& record);

}  // namespace terminal
