/*
 * Checks termlib::ToCp1252 against a table of inputs and expected outputs. Valid UTF-8 whose
 * characters the code page holds becomes single bytes. Characters it lacks, and a C1 control, each
 * become one '?'. Bytes that are not valid UTF-8, including a sequence cut off at the end, come
 * out unchanged.
 */
#include "termlib/error_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Case {
    const char* name;
    std::string in;
    std::string out;
};

TEST(ErrorText, LocaleTextsBecomeCodePage1252) {
    const Case cases[] = {
        {"ascii", "cannot listen on 0.0.0.0:7730: Address already in use",
         "cannot listen on 0.0.0.0:7730: Address already in use"},
        {"portuguese", "Endere\xC3\xA7o j\xC3\xA1 em uso", "Endere\xE7o j\xE1 em uso"},
        {"no-break space and y diaeresis, the ends of Latin-1", "\xC2\xA0\xC3\xBF", "\xA0\xFF"},
        {"beyond code page 1252",
         "\xE2\x80\x9C"
         "x"
         "\xF0\x9F\x98\x80",
         "?x?"},
        {"a C1 control", "\xC2\x85", "?"},
        {"not UTF-8 passes unchanged", "caf\xE9 \x80", "caf\xE9 \x80"},
        {"cut sequence at the end", "ok\xC3", "ok\xC3"},
        {"lead byte without its continuation", "\xC3(", "\xC3("},
    };
    // Each row's name goes into the failure message, so a single loop still shows which row
    // failed.
    for (const auto& c : cases) EXPECT_EQ(termlib::ToCp1252(c.in), c.out) << c.name;
}

}  // namespace
