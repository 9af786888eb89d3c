// libFuzzer target for the configuration records. The first byte picks the record and the direction:
// - bytes: the rest is a record as a terminal sends it. It crosses the wire codec unchanged; shown as the
//   operator's fields and built again, it gives the same record (texts cut at their NUL, flags 1 or 0),
//   and the build refuses exactly the records with a text that fills its field without a NUL;
// - fields: the rest is the operator's texts, split at each 0xFF byte (never part of UTF-8). The build
//   refuses exactly the fields that do not fit, and a built record shows as the texts typed (cut at a
//   NUL; the number in decimal) and builds again to the same bytes (past a NUL, zeros).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/integer_text.h"
#include "common/cp1252.h"
#include "terminal/config_records.h"
#include "termlib/wire/frame_parser.h"
#include "termlib/wire/message.h"

namespace {

using terminal::FieldKind;
using terminal::RecordField;

void Check(bool holds) {
    if (!holds) __builtin_trap();
}

template <class Record>
std::string BytesOf(const Record& record) {
    return std::string(reinterpret_cast<const char*>(&record), sizeof record);
}

const terminal::FieldLabels kLabels = {{"LabServIP", "Server IP"}, {"LabTimeExi", "Display time"}};

// One record type with its table, its build and its show.
struct Config {
    using Record = stconfig;
    using Fields = terminal::NetworkFields;
    static constexpr auto kind = termlib::wire::RecordKind::Config;
    static constexpr const auto& table = terminal::kConfigFields;
    static terminal::BuildResult<Record> build(int32_t id, const Fields& f) {
        return terminal::BuildConfig(id, f, kLabels);
    }
    static Fields show(const Record& r) { return terminal::ShowConfig(r); }
};
struct UpdConfig {
    using Record = stupdconfig;
    using Fields = terminal::UpdateFields;
    static constexpr auto kind = termlib::wire::RecordKind::UpdConfig;
    static constexpr const auto& table = terminal::kUpdConfigFields;
    static terminal::BuildResult<Record> build(int32_t id, const Fields& f) {
        return terminal::BuildUpdConfig(id, f, kLabels);
    }
    static Fields show(const Record& r) { return terminal::ShowUpdConfig(r); }
};
struct Param {
    using Record = stparam;
    using Fields = terminal::ParamFields;
    static constexpr auto kind = termlib::wire::RecordKind::Param;
    static constexpr const auto& table = terminal::kParamFields;
    static terminal::BuildResult<Record> build(int32_t id, const Fields& f) { return terminal::BuildParam(id, f); }
    static Fields show(const Record& r) { return terminal::ShowParam(r); }
};

template <class R>
bool SameFields(const typename R::Fields& a, const typename R::Fields& b) {
    for (const auto& field : R::table) {
        if (field.kind == FieldKind::Flag && a.*field.flag != b.*field.flag) return false;
        if constexpr (terminal::kHasTextFields<typename R::Fields>)
            if (field.kind != FieldKind::Flag && a.*field.text != b.*field.text) return false;
    }
    return a.sentBy == b.sentBy;
}

uint64_t Unsigned(const unsigned char* bytes, std::size_t width) {
    uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i) value |= uint64_t(bytes[i]) << (8 * i);
    return value;
}

// The record as a show and a build give it back, worked out from the table alone; empty when a text
// fills its field without a NUL, which no build can give.
template <class R>
std::optional<std::string> Canonical(const std::string& bytes) {
    std::string canonical(bytes.size(), '\0');
    std::memcpy(canonical.data(), bytes.data(), sizeof(int32_t));
    for (const auto& field : R::table) {
        const char* from = bytes.data() + field.offset;
        char* to = canonical.data() + field.offset;
        switch (field.kind) {
            case FieldKind::Text: {
                const std::size_t length = strnlen(from, field.width);
                if (length == field.width) return std::nullopt;
                std::memcpy(to, from, length);
                break;
            }
            case FieldKind::Flag:
                to[0] = Unsigned(reinterpret_cast<const unsigned char*>(from), field.width) != 0 ? 1 : 0;
                break;
            case FieldKind::Number:
                std::memcpy(to, from, field.width);
                break;
        }
    }
    return canonical;
}

template <class R>
void FromBytes(std::string_view input) {
    std::string bytes(input.substr(0, sizeof(typename R::Record)));
    bytes.resize(sizeof(typename R::Record), '\0');

    // The library passes the record's bytes through the wire codec unchanged.
    const std::string frame = termlib::wire::Encode(termlib::wire::Record{R::kind, bytes});
    termlib::wire::FrameParser parser;
    std::string_view stream(frame);
    Check(parser.consume(stream) == termlib::wire::FrameParser::Result::Complete && stream.empty());
    const auto* received = std::get_if<termlib::wire::Record>(&parser.message());
    Check(received != nullptr && received->kind == R::kind && received->bytes == bytes);

    typename R::Record record;
    std::memcpy(&record, received->bytes.data(), sizeof record);
    const typename R::Fields fields = R::show(record);
    Check(fields.sentBy == record.tcid);
    const auto built = R::build(record.tcid, fields);
    const auto canonical = Canonical<R>(bytes);
    Check(built.has_value() == canonical.has_value());
    if (!built) {
        Check(!built.error().message.empty());
        return;
    }
    Check(BytesOf(built.value()) == *canonical);
    Check(SameFields<R>(R::show(built.value()), fields));
}

// Why the build must refuse a field, worked out apart from the build: a text that is no UTF-8 or holds
// a character outside code page 1252, or too long for its field; a number outside its range.
template <class R>
bool Fits(const RecordField<typename R::Fields>& field, const typename R::Fields& fields) {
    if constexpr (!terminal::kHasTextFields<typename R::Fields>) {
        return true;
    } else {
        if (field.kind == FieldKind::Flag) return true;
        const std::string& text = fields.*field.text;
        const auto bytes = common::Utf8ToCp1252(text);
        if (field.kind == FieldKind::Text) return bytes && bytes->size() < field.width;
        const auto value = base::ParseInteger(bytes.value_or(text), 32);
        if (!value) throw std::runtime_error("no integer");  // as the build does
        return *value >= field.minimum && *value <= field.maximum;
    }
}

template <class R>
void FromFields(std::string_view input, uint8_t flags, int32_t id) {
    typename R::Fields fields;
    std::size_t next = 0;
    for (const auto& field : R::table) {
        if (field.kind == FieldKind::Flag) {
            fields.*field.flag = (flags >> next++) & 1;
            continue;
        }
        if constexpr (terminal::kHasTextFields<typename R::Fields>) {
            const std::size_t end = input.find('\xFF');
            fields.*field.text = std::string(input.substr(0, end));
            input = end == std::string_view::npos ? std::string_view{} : input.substr(end + 1);
        }
    }
    bool fits = true;
    bool integer = true;
    try {
        for (const auto& field : R::table) fits = fits && Fits<R>(field, fields);
    } catch (const std::runtime_error&) {
        integer = false;
    }
    std::optional<terminal::BuildResult<typename R::Record>> built;
    try {
        built.emplace(R::build(id, fields));
    } catch (const std::runtime_error&) {
        // Only a number that is no integer throws, and only when every field before it fits.
        Check(!integer);
        return;
    }
    Check(integer || !fits);
    Check(built->has_value() == fits);
    if (!*built) {
        Check(!built->error().message.empty());
        return;
    }
    const typename R::Record& record = built->value();
    Check(record.tcid == id);
    const typename R::Fields shown = R::show(record);
    for (const auto& field : R::table) {
        if (field.kind == FieldKind::Flag) {
            Check(shown.*field.flag == fields.*field.flag);
            continue;
        }
        if constexpr (terminal::kHasTextFields<typename R::Fields>) {
            const std::string& typed = fields.*field.text;
            const std::string& seen = shown.*field.text;
            if (field.kind == FieldKind::Text)
                Check(seen == typed.substr(0, typed.find('\0')));
            else
                Check(seen == std::to_string(*base::ParseInteger(*common::Utf8ToCp1252(typed), 32)));
        }
    }
    // The same bytes again, but for what followed a NUL in a text, which the terminal never reads.
    const auto again = R::build(id, shown);
    Check(again.has_value() && BytesOf(again.value()) == Canonical<R>(BytesOf(record)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    const int32_t id = 1 + data[0] / 6;
    switch (data[0] % 6) {
        case 0:
            FromBytes<Config>(rest);
            break;
        case 1:
            FromBytes<UpdConfig>(rest);
            break;
        case 2:
            FromBytes<Param>(rest);
            break;
        case 3:
            FromFields<Config>(rest, 0, id);
            break;
        case 4:
            FromFields<UpdConfig>(rest, 0, id);
            break;
        case 5:
            FromFields<Param>(rest, rest.empty() ? 0 : uint8_t(rest[0]), id);
            break;
    }
    return 0;
}
