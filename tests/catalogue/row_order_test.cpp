#include "catalogue/row_order.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using catalogue::CompareDescriptions;
using catalogue::CompareStoredToWhole;
using catalogue::CompareTies;
using catalogue::Description;

int Sign(int value) {
    return (value > 0) - (value < 0);
}

// The order Firebird gives descriptions in a binary collation: blanks fill the shorter text, bytes compare
// unsigned, a null comes first. The full load checks the database against it.
TEST(RowOrderTest, DescriptionsCompareAsTheDatabaseDoes) {
    struct Case {
        Description a;
        Description b;
        int order;
    };
    const Case cases[] = {
        {"ARROZ", "ARROZ", 0},           {"ARROZ", "ARROZ  ", 0},  // trailing blanks do not count
        {"ARROZ", "ARROZ\x01", 1},                                 // but a byte below the blank sorts before it
        {"ARROZ", "ARROZ A", -1},        {"ARROZ", "FEIJ\xC3O", -1},
        {"FEIJ\xC3O", "FEIJZO", 1},  // unsigned: 0xC3 after 'Z'
        {std::nullopt, "", -1},      // a null before every text, the empty one too
        {std::nullopt, std::nullopt, 0}, {"", "   ", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a.value_or("<null>")) + " / " + std::string(c.b.value_or("<null>")));
        EXPECT_EQ(Sign(CompareDescriptions(c.a, c.b)), c.order);
        EXPECT_EQ(Sign(CompareDescriptions(c.b, c.a)), -c.order);
    }
}

// What the table keeps (20 bytes) against a whole description: decided wherever the kept bytes tell,
// 0 where only the cut rest could.
TEST(RowOrderTest, AStoredDescriptionIsJudgedOnlyWhereItsBytesTell) {
    struct Case {
        Description stored;
        Description whole;
        int order;
    };
    const Case cases[] = {
        {"CAMISETA MALHA BASIC", "CAMISETA MALHA BASICA LISA", 0},  // cut: could be either side
        {"CAMISETA MALHA BASIC", "CAMISETA MALHA BASIC", 0},
        {"CAMISETA MALHA BASIC", "CAMISETA MALHA BASIB", 1},
        {"CAMISETA MALHA", "CAMISETA MALHA BASICA", -1},  // shorter than 20: whole, decided
        {"CAMISETA MALHA", "CAMISETA MALHA", 0},          // equal: the ties decide
        {"CAMISETA MALHA", "CAMISETA MALHA\x01", 1},
        {std::nullopt, "A", -1},
        {"A", std::nullopt, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.stored.value_or("<null>")) + " / " + std::string(c.whole.value_or("<null>")));
        EXPECT_EQ(Sign(CompareStoredToWhole(c.stored, c.whole, 20)), c.order);
    }
}

// Rows of equal description: code and description as the database compares them, the price text's bytes,
// then the texts' own bytes, so that either of two rows the union holds for one takes the same place.
TEST(RowOrderTest, TiesGoByCodeThenPrice) {
    EXPECT_LT(CompareTies("100", "  9.00", "A", "101", "  1.00", "A"), 0);
    EXPECT_LT(CompareTies("100", "  1.00", "A", "100", "  9.00", "A"), 0);
    EXPECT_LT(CompareTies("100", "  1.00", "A", "100 ", "  1.00", "A"), 0);  // last: the bytes
    // Compared as the database does: "100" is "100 ", which comes after "100\x01".
    EXPECT_GT(CompareTies("100", "  1.00", "A", "100\x01", "  1.00", "A"), 0);
    EXPECT_EQ(CompareTies("100", "  1.00", "A", "100", "  1.00", "A"), 0);
}

}  // namespace
