#include "status/console_input.h"

#include <gtest/gtest.h>

namespace {

struct QueryCase {
    const char* query;
    int days;
    bool csv;
    qint64 offset;
    qint64 limit;
    bool refused;
};

TEST(NotFoundQuery, ReadsThePeriodTheFormatAndThePage) {
    const QueryCase cases[] = {
        {"", 0, false, 0, 0, false},
        {"days=7&format=csv", 7, true, 0, 0, false},
        {"offset=200&limit=100", 0, false, 200, 100, false},
        {"limit=1000", 0, false, 0, 1000, false},
        {"limit=1001", 0, false, 0, 0, true},
        {"limit=0", 0, false, 0, 0, true},
        {"limit=-5", 0, false, 0, 0, true},
        {"offset=-1", 0, false, 0, 0, true},
        {"offset=ten", 0, false, 0, 0, true},
        {"days=36501", 0, false, 0, 0, true},
        {"format=xml", 0, false, 0, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        const auto read = status::ReadNotFoundQuery(QUrlQuery(QString::fromLatin1(c.query)));
        EXPECT_EQ(!read.error.isEmpty(), c.refused) << read.error.toStdString();
        if (c.refused) continue;
        EXPECT_EQ(read.days, c.days);
        EXPECT_EQ(read.csv, c.csv);
        EXPECT_EQ(read.offset, c.offset);
        EXPECT_EQ(read.limit, c.limit);
    }
}

}  // namespace
