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
