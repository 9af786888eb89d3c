/*
 * Converts between the operator's field structs and the packed records the library exchanges,
 * driven by the field tables. Build walks a table in order and writes each field's bytes at its
 * offset into a zeroed record. Show reads those bytes back into texts, flags and decimal numbers.
 * Texts cross between UTF-8 and code page 1252, and numbers and flags are stored little-endian
 * over their width. The first field that cannot be encoded, does not fit or is out of range makes
 * Build return a Refusal that names it by its language label.
 */
#include "terminal/config_records.h"

#include <cstring>
#include <limits>
#include <optional>
#include <stdexcept>

#include "base/integer_text.h"
#include "common/cp1252.h"

namespace terminal {
namespace {

// Used only on a number's text: text that cannot be encoded passes through unchanged, and StrToInt
// is left to reject it.
std::string Cp(std::string_view utf8) {
    return common::Utf8ToCp1252(utf8).value_or(std::string(utf8));
}

// Where a field's bytes sit in its record.
template <class Record>
unsigned char* BytesOf(Record& record, size_t offset) {
    // Offsets come from offsetof in the tables, so the byte pointer lands on that field of the
    // record.
    return reinterpret_cast<unsigned char*>(&record) + offset;
}

template <class Record>
const unsigned char* BytesOf(const Record& record, size_t offset) {
    return reinterpret_cast<const unsigned char*>(&record) + offset;
}

// Copies text and its NUL into a field of width bytes, refusing what does not fit.
std::optional<Refusal> PutText(unsigned char* field, size_t width, std::string_view utf8, const std::string& label) {
    const auto bytes = common::Utf8ToCp1252(utf8);
    if (!bytes) {
        // Names the first character that code page 1252 cannot hold, or U+FFFD when none is found.
        const std::string character = common::CharacterName(common::FirstUnencodable(utf8).value_or(U'\uFFFD'));
        return Refusal{label + ": the character " + character +
                       " cannot be sent; the field holds code page 1252 characters only, at most " +
                       std::to_string(width - 1) + " of them."};
    }
    // The last byte is kept for the NUL: with a width of 16, 15 characters fit and 16 are refused.
    if (bytes->size() > width - 1) {
        return Refusal{label + ": " + std::to_string(bytes->size()) +
                       " characters do not fit; the field holds at most " + std::to_string(width - 1) + "."};
    }
    std::memcpy(field, bytes->data(), bytes->size());
    field[bytes->size()] = '\0';
    return std::nullopt;
}

std::string GetText(const unsigned char* field, size_t width) {
    const char* text = reinterpret_cast<const char*>(field);
    // strnlen stops at width, so a field that fills all its bytes without a NUL is still read only
    // within the field.
    return common::Cp1252ToUtf8(std::string_view(text, strnlen(text, width)));
}

void PutUnsigned(unsigned char* field, size_t width, uint64_t value) {
    // Little-endian: 300 over 2 bytes is 0x2C then 0x01; over 1 byte only 0x2C remains, so numbers
    // are range-checked before they get here.
    for (size_t i = 0; i < width; ++i) field[i] = static_cast<unsigned char>(value >> (8 * i));
}

uint64_t GetUnsigned(const unsigned char* field, size_t width) {
    uint64_t value = 0;
    // Reads from the last byte down, so the first byte ends up lowest, which undoes PutUnsigned.
    for (size_t i = width; i-- > 0;) value = value << 8 | field[i];
    return value;
}

std::string LabelOf(const FieldLabels& labels, const char* key) {
    const auto found = labels.find(std::string_view(key));
    // A missing key yields an empty label, and the refusal then names no field.
    return found == labels.end() ? std::string() : found->second;
}

template <class Record, class Fields, size_t N>
BuildResult<Record> Build(int32_t tcid, const Fields& fields, const RecordField<Fields> (&table)[N],
                          const FieldLabels& labels) {
    // Zeroed, so the bytes after each text's NUL, and any bytes no table entry covers, hold zero.
    Record record{};
    record.tcid = tcid;
    for (const RecordField<Fields>& field : table) {
        unsigned char* bytes = BytesOf(record, field.offset);
        switch (field.kind) {
            case FieldKind::Text:
                if constexpr (kHasTextFields<Fields>) {
                    if (auto refused =
                            PutText(bytes, field.width, fields.*field.text, LabelOf(labels, field.languageKey)))
                        return std::move(*refused);
                }
                break;
            case FieldKind::Flag:
                PutUnsigned(bytes, field.width, fields.*field.flag ? 1 : 0);
                break;
            case FieldKind::Number: {
                // Fields structs without text have no number text to read, because the member
                // pointer would be null.
                if constexpr (!kHasTextFields<Fields>) break;
                const std::string& text = fields.*field.text;
                // Text that is no integer throws out of Build instead of refusing. Example:
                // display time "300" parses, but it exceeds 255 and is refused.
                const int32_t value = StrToInt(Cp(text));
                if (value < field.minimum || value > field.maximum)
                    return Refusal{LabelOf(labels, field.languageKey) + ": " + text + " is outside the range " +
                                   std::to_string(field.minimum) + " to " + std::to_string(field.maximum) +
                                   "; nothing was sent."};
                // Goes through uint32_t, so the value keeps its two's complement bits before its
                // low width bytes are stored.
                PutUnsigned(bytes, field.width, static_cast<uint32_t>(value));
                break;
            }
        }
    }
    return record;
}

template <class Fields, class Record, size_t N>
Fields Show(const Record& record, const RecordField<Fields> (&table)[N]) {
    Fields fields{};
    for (const RecordField<Fields>& field : table) {
        const unsigned char* bytes = BytesOf(record, field.offset);
        switch (field.kind) {
            case FieldKind::Text:
                if constexpr (kHasTextFields<Fields>) fields.*field.text = GetText(bytes, field.width);
                break;
            case FieldKind::Flag:
                fields.*field.flag = GetUnsigned(bytes, field.width) != 0;
                break;
            case FieldKind::Number:
                if constexpr (kHasTextFields<Fields>)
                    fields.*field.text = std::to_string(GetUnsigned(bytes, field.width));
                break;
        }
    }
    // sentBy takes the id that the library wrote into the record.
    fields.sentBy = record.tcid;
    return fields;
}

}  // namespace

int32_t StrToInt(std::string_view text) {
    // ParseInteger is limited to 32 bits, and any text it rejects throws.
    if (const auto value = base::ParseInteger(text, 32)) return static_cast<int32_t>(*value);
    throw std::runtime_error("'" + std::string(text) + "' n\xE3o \xE9 um valor inteiro v\xE1lido");
}

BuildResult<stconfig> BuildConfig(int32_t tcid, const NetworkFields& fields, const FieldLabels& labels) {
    return Build<stconfig>(tcid, fields, kConfigFields, labels);
}

BuildResult<stupdconfig> BuildUpdConfig(int32_t tcid, const UpdateFields& fields, const FieldLabels& labels) {
    return Build<stupdconfig>(tcid, fields, kUpdConfigFields, labels);
}

stparam BuildParam(int32_t tcid, const ParamFields& fields) {
    // The parameter table holds flags only, so Build cannot refuse it and value() does not throw;
    // no labels are needed.
    return Build<stparam>(tcid, fields, kParamFields, FieldLabels{}).value();
}

NetworkFields ShowConfig(const stconfig& record) {
    return Show(record, kConfigFields);
}

UpdateFields ShowUpdConfig(const stupdconfig& record) {
    return Show(record, kUpdConfigFields);
}

ParamFields ShowParam(const stparam& record) {
    return Show(record, kParamFields);
}

}  // namespace terminal
