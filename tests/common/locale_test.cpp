// The separators read from the environment at start, under a Brazilian locale (LC_ALL=pt_BR.UTF-8,
// which scripts/setup generates): a shop's price texts use its comma and grouping point.
#include <gtest/gtest.h>
#include <locale.h>

#include <clocale>
#include <cstdlib>

#include "common/text.h"

namespace {

using common::FormatPadded;
using common::ProgramSeparators;

const std::string kMask = "###,###,##0.00";

class BrazilianLocaleTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* all = std::getenv("LC_ALL");
        ASSERT_NE(all, nullptr);
        ASSERT_STREQ(all, "pt_BR.UTF-8");
        const locale_t brazilian = newlocale(LC_NUMERIC_MASK, "pt_BR.UTF-8", static_cast<locale_t>(nullptr));
        ASSERT_NE(brazilian, static_cast<locale_t>(nullptr)) << "the pt_BR.UTF-8 locale is missing: run scripts/setup";
        freelocale(brazilian);
    }
};

TEST_F(BrazilianLocaleTest, SeparatorsAreTheLocalesCommaAndPoint) {
    EXPECT_EQ(ProgramSeparators().decimal, ",");
    EXPECT_EQ(ProgramSeparators().thousands, ".");
}

TEST_F(BrazilianLocaleTest, PricesUseTheLocalesSeparators) {
    EXPECT_EQ(FormatPadded(kMask, 180.86), "        180,86");
    EXPECT_EQ(FormatPadded(kMask, 1234567.5), "  1.234.567,50");
    EXPECT_EQ(FormatPadded(kMask, -0.015), "         -0,01");
}

TEST_F(BrazilianLocaleTest, TheGlobalLocaleStaysTheCLocale) {
    // Reading the separators must not switch the program's own number formatting.
    (void)ProgramSeparators();
    EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
}

}  // namespace
