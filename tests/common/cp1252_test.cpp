#include "common/cp1252.h"

#include <gtest/gtest.h>

namespace {

TEST(Cp1252, EveryByteSurvivesTheRoundTrip) {
    std::string all;
    for (int b = 1; b < 256; ++b) all += char(b);
    const auto back = common::Utf8ToCp1252(common::Cp1252ToUtf8(all));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, all);
}

TEST(Cp1252, MapsTheCharactersOfTheShop) {
    EXPECT_EQ(common::Cp1252ToUtf8("\x80 \xC7\xC3\xC9"), "\u20AC \u00C7\u00C3\u00C9");
    EXPECT_EQ(common::Utf8ToCp1252("Pre\u00E7o \u20AC"), std::optional<std::string>("Pre\xE7o \x80"));
}

TEST(Cp1252, RefusesWhatItCannotHold) {
    EXPECT_FALSE(common::Utf8ToCp1252("\u4E2D").has_value());
    EXPECT_FALSE(common::Utf8ToCp1252("\xC3").has_value());  // cut UTF-8 sequence
    EXPECT_EQ(common::FirstUnencodable("ab\u0100c\u4E2D"), std::optional<char32_t>(0x100));
    EXPECT_EQ(common::FirstUnencodable("plain \u00E9"), std::nullopt);
}

// Malformed UTF-8 is refused, never read as some other byte: a character in more bytes than it needs
// would smuggle a NUL or an ASCII byte past whoever checked the text.
TEST(Cp1252, RefusesMalformedUtf8) {
    const std::pair<const char*, const char*> cases[] = {
        {"\xC0\x80", "NUL in two bytes"},
        {"a\xC1\x81", "A in two bytes"},
        {"\xE0\x81\x81", "A in three bytes"},
        {"\xE0\x83\xA9", "\u00E9 in three bytes"},
        {"\xF0\x82\x82\xAC", "\u20AC in four bytes"},
        {"\xED\xA0\x80", "a surrogate"},
        {"\xF4\x90\x80\x80", "beyond U+10FFFF"},
        {"\x81", "a lone continuation byte"},
    };
    for (const auto& [text, what] : cases) {
        EXPECT_FALSE(common::Utf8ToCp1252(text).has_value()) << what;
        EXPECT_EQ(common::FirstUnencodable(text), std::optional<char32_t>(U'\uFFFD')) << what;
    }
    EXPECT_EQ(common::Utf8ToCp1252Lossy("\xC0\x80x"), "??x");
    // The shortest forms still read.
    EXPECT_EQ(common::Utf8ToCp1252("\x7F\xC2\xA0\xE2\x82\xAC"), std::optional<std::string>("\x7F\xA0\x80"));
}

TEST(Cp1252, NamesARefusedCharacterByItselfWithItsCodeInBrackets) {
    const std::pair<char32_t, const char*> cases[] = {
        {0x0151, "\"\u0151\" (U+0151)"},
        {0x4E2D, "\"\u4E2D\" (U+4E2D)"},
        {0x1F600, "\"\U0001F600\" (U+1F600)"},  // beyond 16 bits: four UTF-8 bytes
        {0x0085, "U+0085"},                     // a control character would show as nothing
        {0x0007, "U+0007"},
    };
    for (const auto& [character, name] : cases) EXPECT_EQ(common::CharacterName(character), name) << name;
}

TEST(Cp1252, LossyConversionMarksWhatItCannotHold) {
    EXPECT_EQ(common::Utf8ToCp1252Lossy("Pre\u00E7o \u0151 \u20AC"), "Pre\xE7o ? \x80");
    EXPECT_EQ(common::Utf8ToCp1252Lossy("a\xC3"), "a?");  // cut UTF-8 sequence
    EXPECT_EQ(common::Utf8ToCp1252Lossy("\U0001F600!"), "?!");
}

}  // namespace
