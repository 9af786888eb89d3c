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

}  // namespace
