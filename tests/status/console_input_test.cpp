/*
 * Table tests for two input readers. ReadNotFoundQuery turns a URL query into days, csv, offset
 * and limit, or into an error text. SendIntentFromJson turns a JSON object into a send intent, or
 * into nothing when the object is refused. Each row gives the input and either the refusal or the
 * exact fields expected, and refused rows skip the field checks.
 */
#include "status/console_input.h"

#include <gtest/gtest.h>

#include <QJsonDocument>

namespace {

// refused is judged by a non-empty error text. The other fields are compared only when it is
// false, and a key left out of the query reads as 0 or false.
struct QueryCase {
    const char* query;
    int days;
    bool csv;
    qint64 offset;
    qint64 limit;
    bool refused;
};

// The rows pin the ranges. limit runs from 1 to 1000: 1000 passes, while 0, -5 and 1001 are
// refused. offset must be a non-negative integer, so -1 and "ten" fail. days=36501 is refused, and
// format accepts csv but not xml.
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

// Where a sent record's values came from is said, or the send is refused: a client cannot skip the
// question by leaving it out.
TEST(SendIntentJson, ReadsWhereTheValuesCameFromAndTheAnswers) {
    // readFrom must be present, and be either null or a positive integer: "7", 0, 7.5 and 1e12 are
    // all refused. confirm may be absent or an array of the two known names in any order. A bare
    // string, an unknown name or a non-string element refuses the whole object.
    struct Case {
        const char* json;
        bool refused;
        std::optional<int32_t> readFrom;
        bool another, shared;
    };
    const Case cases[] = {
        {R"({"readFrom":null})", false, {}, false, false},
        {R"({"readFrom":7})", false, 7, false, false},
        {R"({"readFrom":7,"confirm":[]})", false, 7, false, false},
        {R"({"readFrom":7,"confirm":["anotherTerminal"]})", false, 7, true, false},
        {R"({"readFrom":7,"confirm":["sharedAddress","anotherTerminal"]})", false, 7, true, true},
        {R"({})", true},
        {R"({"readFrom":"7"})", true},
        {R"({"readFrom":0})", true},
        {R"({"readFrom":7.5})", true},
        {R"({"readFrom":1e12})", true},
        {R"({"readFrom":7,"confirm":"anotherTerminal"})", true},
        {R"({"readFrom":7,"confirm":["yes"]})", true},
        {R"({"readFrom":7,"confirm":[true]})", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        const auto intent = status::SendIntentFromJson(QJsonDocument::fromJson(c.json).object());
        ASSERT_EQ(!intent, c.refused);
        if (!intent) continue;
        EXPECT_EQ(intent->readFrom, c.readFrom);
        EXPECT_EQ(intent->anotherTerminalConfirmed, c.another);
        EXPECT_EQ(intent->sharedAddressConfirmed, c.shared);
    }
}

}  // namespace
