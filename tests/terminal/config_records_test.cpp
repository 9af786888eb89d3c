/*
 * Checks the field tables that describe each packed record against the records themselves. Fields
 * must cover every byte after the leading id without overlap, with unique names, language keys and
 * controls. Each field filled to its limit must change only its own bytes and show back unchanged,
 * and refusals must name fields by their labels. ForEachRecord hands each record with its table to
 * generic lambdas, which reach the Build and Show overloads below by type.
 */
#include "terminal/config_records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

using terminal::FieldKind;
using terminal::RecordField;

// Raw bytes of a record, for byte-by-byte comparison.
template <class Record>
std::string Bytes(const Record& record) {
    return std::string(reinterpret_cast<const char*>(&record), sizeof record);
}

// Overloads pick the builder for each fields type; every record is built for terminal 7 with no
// labels.
terminal::BuildResult<stconfig> Build(const terminal::NetworkFields& f) {
    return terminal::BuildConfig(7, f, {});
}
terminal::BuildResult<stupdconfig> Build(const terminal::UpdateFields& f) {
    return terminal::BuildUpdConfig(7, f, {});
}
terminal::BuildResult<stparam> Build(const terminal::ParamFields& f) {
    return terminal::BuildParam(7, f);
}
terminal::NetworkFields Show(const stconfig& r) {
    return terminal::ShowConfig(r);
}
terminal::UpdateFields Show(const stupdconfig& r) {
    return terminal::ShowUpdConfig(r);
}
terminal::ParamFields Show(const stparam& r) {
    return terminal::ShowParam(r);
}

// The value each kind of field takes at rest, and one that fills it.
template <class Fields>
void SetEmpty(Fields& fields, const RecordField<Fields>& field) {
    if (field.kind == FieldKind::Flag) {
        fields.*field.flag = false;
    } else if constexpr (terminal::kHasTextFields<Fields>) {
        // A number at rest is its minimum, so the base record builds; if constexpr keeps this
        // branch out of types without text members.
        fields.*field.text = field.kind == FieldKind::Number ? std::to_string(field.minimum) : "";
    }
}

template <class Fields>
void SetFull(Fields& fields, const RecordField<Fields>& field) {
    if (field.kind == FieldKind::Flag) {
        fields.*field.flag = true;
    } else if constexpr (terminal::kHasTextFields<Fields>) {
        // A number takes its maximum. A text takes one accented character, which is two UTF-8
        // bytes, so its length must be counted in 1252 characters for it to fit.
        fields.*field.text = field.kind == FieldKind::Number
                                 ? std::to_string(field.maximum)
                                 : "\u00E9" + std::string(field.width - 2, 'x');  // width - 1 characters in 1252
    }
}

template <class Fields>
bool SameField(const Fields& a, const Fields& b, const RecordField<Fields>& field) {
    if (field.kind == FieldKind::Flag) return a.*field.flag == b.*field.flag;
    if constexpr (terminal::kHasTextFields<Fields>) return a.*field.text == b.*field.text;
    return false;
}

// Names must be unique within a record, and language keys and window controls across all records.
// Within each record, every byte after the id belongs to exactly one field.
TEST(RecordFieldTable, EveryFieldHasBytesOfItsOwnAndTheTablesCoverEachRecord) {
    std::set<std::string> keys, controls;
    terminal::ForEachRecord([&](const auto& record, const auto& table) {
        const size_t size = sizeof record;
        SCOPED_TRACE(size);
        std::vector<int> owner(size, -1);
        for (size_t b = 0; b < sizeof(int32_t); ++b) owner[b] = 1000;  // the terminal's id leads every record
        std::set<std::string> names;
        for (size_t i = 0; i < std::size(table); ++i) {
            const auto& field = table[i];
            SCOPED_TRACE(field.name);
            EXPECT_TRUE(names.insert(field.name).second) << "name used twice";
            EXPECT_TRUE(keys.insert(field.languageKey).second) << "language key used twice";
            EXPECT_TRUE(controls.insert(field.control).second) << "window control used twice";
            EXPECT_NE(std::string(field.caption), "");
            EXPECT_NE(std::string(field.consoleLabel), "");
            // The field must lie inside its record before its bytes are marked.
            ASSERT_LE(field.offset + field.width, size);
            EXPECT_EQ(field.kind == FieldKind::Flag, field.flag != nullptr);
            EXPECT_EQ(field.kind != FieldKind::Flag, field.text != nullptr);
            if (field.kind == FieldKind::Text) {
                // A text holds at least one character plus its NUL, which SetFull's width - 2
                // relies on.
                EXPECT_GE(field.width, 2u);
            }
            if (field.kind == FieldKind::Number) {
                EXPECT_LE(field.minimum, field.maximum);
                // A number's maximum must fit its bytes: with width 1, a maximum of 255 gives 255
                // >> 8 = 0, while 256 would leave 1.
                EXPECT_EQ(uint64_t(uint32_t(field.maximum)) >> (8 * std::min<size_t>(field.width, 4)), 0u)
                    << "range wider than its bytes";
            }
            for (size_t b = field.offset; b < field.offset + field.width; ++b) {
                EXPECT_EQ(owner[b], -1) << "byte " << b << " belongs to another field too";
                owner[b] = int(i);
            }
        }
        // No byte may be left unowned, so padding or a field missing from the table fails.
        for (size_t b = 0; b < size; ++b) EXPECT_NE(owner[b], -1) << "byte " << b << " belongs to no field";
    });
}

// Each field alone, filled to its limit: only its own bytes change, and showing the record gives back
// every field as it was built.
TEST(RecordFieldTable, EachFieldRoundTripsThroughItsOwnBytes) {
    terminal::ForEachRecord([&](const auto& record, const auto& table) {
        using Fields = decltype(Show(record));
        Fields empty{};
        for (const auto& field : table) SetEmpty(empty, field);
        // The resting base must build, with id 7 in its leading bytes.
        const auto base = Build(empty);
        ASSERT_TRUE(base);
        EXPECT_EQ((*base).tcid, 7);
        for (const auto& field : table) {
            SCOPED_TRACE(field.name);
            Fields full = empty;
            SetFull(full, field);
            const auto built = Build(full);
            ASSERT_TRUE(built) << built.error().message;
            const std::string before = Bytes(*base), after = Bytes(*built);
            bool changed = false;
            for (size_t b = 0; b < before.size(); ++b) {
                if (before[b] == after[b]) continue;
                changed = true;
                // A changed byte outside the field's span means the build touched another field.
                EXPECT_TRUE(b >= field.offset && b < field.offset + field.width) << "byte " << b << " changed";
            }
            // Full differs from resting for every kind, so each field must change at least one
            // byte.
            EXPECT_TRUE(changed);
            const Fields shown = Show(*built);
            EXPECT_EQ(shown.sentBy, 7);
            // Every field is compared, not only the filled one, so a show that mixes fields up
            // fails.
            for (const auto& other : table) EXPECT_TRUE(SameField(shown, full, other)) << "shown " << other.name;
        }
    });
}

// Refusals come back in the result's error, named by the label that the field's key maps to.
TEST(RecordFieldTable, RefusalsComeBackAsValuesNamedByTheLabel) {
    terminal::NetworkFields fields{};
    for (const auto& field : terminal::kConfigFields) SetEmpty(fields, field);
    const terminal::FieldLabels labels{{"LabText3", "Third text"}, {"LabTimeExi", "Shown for"}};
    fields.text3 = std::string(22, 'a');
    const auto tooLong = terminal::BuildConfig(1, fields, labels);
    ASSERT_FALSE(tooLong);
    EXPECT_EQ(tooLong.error().message, "Third text: 22 characters do not fit; the field holds at most 21.");
    fields.text3 = "";
    fields.timeexi = "256";
    const auto outside = terminal::BuildConfig(1, fields, labels);
    ASSERT_FALSE(outside);
    EXPECT_EQ(outside.error().message, "Shown for: 256 is outside the range 0 to 255; nothing was sent.");
    // A field without a label is still refused, named by an empty text.
    fields.timeexi = "0";
    fields.servip = std::string(30, '1');
    const auto unlabelled = terminal::BuildConfig(1, fields, labels);
    ASSERT_FALSE(unlabelled);
    EXPECT_EQ(unlabelled.error().message, ": 30 characters do not fit; the field holds at most 21.");
}

}  // namespace
