/*
 * Tests the wire codec. Encode turns a message into a frame: a four-byte little-endian length, a
 * kind byte, then a body. FrameParser rebuilds messages from bytes fed in any split. The helpers
 * build frames by hand, including malformed ones that Encode would refuse, and feedAll drives the
 * parser the way a reader loop would. Round-trip, exact-byte, truncation, sticky-failure and
 * rejection tests check that messages survive, that bad frames are refused with a reason, and that
 * Encode throws for what the format cannot carry.
 */
#include "termlib/wire/frame_parser.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using namespace termlib::wire;
using Result = FrameParser::Result;

// The length field counts the kind byte as well as the body, so an empty body gives length 1; the
// low byte is written first.
std::string frameOf(uint8_t kind, const std::string& body) {
    const auto length = static_cast<uint32_t>(body.size() + 1);
    std::string frame;
    for (int shift = 0; shift < 32; shift += 8) frame.push_back(static_cast<char>((length >> shift) & 0xFF));
    frame.push_back(static_cast<char>(kind));
    return frame + body;
}

// Only the four length bytes, with no kind or body, so a header can be fed on its own.
std::string header(uint32_t length) {
    std::string out;
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((length >> shift) & 0xFF));
    return out;
}

// consume takes the view by reference. The loop ends only because consume drops the bytes it used,
// or on Bad, after which the parser refuses everything. last stays NeedMore for empty input, and
// each message is collected right after its Complete.
std::vector<Message> feedAll(FrameParser& parser, std::string_view bytes, Result& last) {
    std::vector<Message> out;
    last = Result::NeedMore;
    while (!bytes.empty()) {
        last = parser.consume(bytes);
        if (last == Result::Complete) out.push_back(parser.message());
        if (last == Result::Bad) break;
    }
    return out;
}

// A record body of size bytes of fill whose first four bytes are 7, 0, 0, 0. The sizes used below
// (6, 214 and 159) are the exact sizes the decoder demands for Param, UpdConfig and Config.
std::string record(std::size_t size, char fill) {
    std::string bytes(size, fill);
    bytes[0] = 7;
    bytes[1] = bytes[2] = bytes[3] = 0;
    return bytes;
}

// One message of each kind, plus the limits: a code of kMaxCodeLength, an empty code, and answer
// texts of kMaxAnswerText bytes.
const std::vector<Message> kEveryKind = {
    Hello{kProtocolVersion, "CAIXA 1"},
    Welcome{kProtocolVersion, 42, 60000},
    Query{"7891234567890"},
    Query{std::string(kMaxCodeLength, '9')},
    Query{""},
    Answer{"P\xE3o de queijo", "R$        12,50"},
    Answer{std::string(kMaxAnswerText, 'D'), std::string(kMaxAnswerText, 'P')},
    RecordRequest{RecordKind::UpdConfig},
    Record{RecordKind::Param, record(6, 1)},
    Record{RecordKind::UpdConfig, record(214, 'u')},
    Record{RecordKind::Config, record(159, 'c')},
    Response{390, 418},
    KeepAlive{},
    Close{CloseReason::ServerFull},
};

TEST(FrameParser, DecodesWhatEncodeWroteWhateverTheSplit) {
    std::string stream;
    for (const auto& m : kEveryKind) stream += Encode(m);
    // Chunks of 1, 3 and 7 bytes cut through headers and bodies at shifting places; the last size
    // feeds the stream whole.
    for (const std::size_t chunk : {std::size_t{1}, std::size_t{3}, std::size_t{7}, stream.size()}) {
        SCOPED_TRACE("chunk " + std::to_string(chunk));
        FrameParser parser;
        std::vector<Message> got;
        for (std::size_t at = 0; at < stream.size(); at += chunk) {
            Result last;
            auto part = feedAll(parser, std::string_view(stream).substr(at, chunk), last);
            ASSERT_NE(last, Result::Bad) << parser.error();
            got.insert(got.end(), part.begin(), part.end());
        }
        ASSERT_EQ(got.size(), kEveryKind.size());
        // Messages are compared as re-encoded bytes, so this check is only as strict as Encode.
        for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(Encode(got[i]), Encode(kEveryKind[i])) << i;
        // After the last frame nothing may be left half-read.
        EXPECT_FALSE(parser.midFrame());
    }
}

TEST(FrameParser, EncodesLittleEndianLengthThenKind) {
    // Query "12": the length 4 covers the kind byte plus "12" and its NUL. Then comes kind 0x03,
    // then the text with its terminator, 8 bytes in all.
    EXPECT_EQ(Encode(Query{"12"}), std::string("\x04\x00\x00\x00\x03"
                                               "12\x00",
                                               8));
    // Response{386, 0}: the length 9 covers kind 0x09 and two four-byte little-endian numbers. 386
    // is 0x182, written as 82 01 00 00.
    EXPECT_EQ(Encode(Response{386, 0}), std::string("\x09\x00\x00\x00\x09\x82\x01\x00\x00\x00\x00\x00\x00", 13));
}

TEST(FrameParser, ATruncatedFrameNeedsMoreAndLeavesTheParserMidFrame) {
    const std::string frame = Encode(Query{"123"});
    // Every cut from one byte up to one short of the whole frame, falling inside the header as
    // well as inside the body.
    for (std::size_t cut = 1; cut < frame.size(); ++cut) {
        FrameParser parser;
        std::string_view part(frame.data(), cut);
        EXPECT_EQ(parser.consume(part), Result::NeedMore) << cut;
        EXPECT_TRUE(parser.midFrame()) << cut;
    }
}

TEST(FrameParser, StaysBadAfterABadFrame) {
    FrameParser parser;
    // Kind 0x7F is unknown, so this otherwise well-formed frame fails.
    std::string bad = frameOf(0x7F, "");
    std::string_view input(bad);
    ASSERT_EQ(parser.consume(input), Result::Bad);
    const std::string good = Encode(KeepAlive{});
    std::string_view next(good);
    // A valid frame sent after a failure is still refused: a bad stream is never resynchronised.
    EXPECT_EQ(parser.consume(next), Result::Bad);
}

TEST(FrameParser, RejectsAnOversizedHeaderBeforeItsBody) {
    FrameParser parser;
    // Only the header arrives. A length one over kMaxPayload is refused without waiting for its
    // body.
    const std::string head = header(static_cast<uint32_t>(kMaxPayload + 1));
    std::string_view input(head);
    EXPECT_EQ(parser.consume(input), Result::Bad);
    EXPECT_NE(parser.error().find("over the limit"), std::string::npos) << parser.error();
}

struct BadCase {
    const char* name;
    std::string bytes;
    const char* error;  // part of the parser's reason
};

// Names the case in test listings (and so in ctest's test names).
void PrintTo(const BadCase& c, std::ostream* os) {
    *os << c.name;
}

class BadFrames : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadFrames, AreRejectedWithAReason) {
    FrameParser parser;
    Result last;
    const auto messages = feedAll(parser, GetParam().bytes, last);
    EXPECT_TRUE(messages.empty());
    ASSERT_EQ(last, Result::Bad);
    EXPECT_NE(parser.error().find(GetParam().error), std::string::npos) << parser.error();
}

// Frames built by hand so that each fails one check. The kind bytes 0x01 to 0x0B stand for Hello,
// Welcome, Query, Answer, RecordRequest, the Param, UpdConfig and Config records, Response,
// KeepAlive and Close. Fixed-size bodies are checked by exact size: Welcome 10, Response 8,
// KeepAlive 0.
const BadCase kBadCases[] = {
    {"FrameOverTheLimit", header(1025) + std::string(1025, 'x'), "over the limit"},
    {"HugeLength", std::string("\xFF\xFF\xFF\xFF", 4), "over the limit"},
    {"FrameWithoutKind", header(0), "without a kind"},
    {"UnknownKindZero", frameOf(0x00, ""), "unknown kind 0"},
    {"UnknownKindHigh", frameOf(0x7F, "abc"), "unknown kind 127"},
    {"CodeWithoutNul", frameOf(0x03, "7891234"), "without NUL"},
    {"CodeWithBytesAfterItsNul",
     frameOf(0x03, std::string("12\0"
                               "34\0",
                               6)),
     "after the last text"},
    {"CodeOverTheLimit", frameOf(0x03, std::string(1023, '1') + '\0'), "over the limit"},
    {"EmptyQueryBody", frameOf(0x03, ""), "without NUL"},
    {"ParamRecordTooShort", frameOf(0x06, std::string(5, '\0')), "expected 6"},
    {"UpdConfigRecordTooLong", frameOf(0x07, std::string(215, '\0')), "expected 214"},
    {"ConfigRecordTooShort", frameOf(0x08, std::string(158, '\0')), "expected 159"},
    {"AnswerWithOneText", frameOf(0x04, std::string("desc\0", 5)), "without NUL"},
    {"AnswerTextOver100", frameOf(0x04, std::string(101, 'd') + '\0' + "p" + '\0'), "over the limit of 100"},
    {"HelloNameOver21", frameOf(0x01, std::string("\x01\x00", 2) + std::string(22, 'n') + '\0'),
     "over the limit of 21"},
    {"HelloTooShort", frameOf(0x01, std::string("\x01", 1)), "hello body"},
    {"WelcomeOfWrongSize", frameOf(0x02, std::string(6, '\0')), "expected 10"},
    {"RecordRequestOfUnknownKind", frameOf(0x05, "\x04"), "unknown record kind 4"},
    {"ResponseOfWrongSize", frameOf(0x09, std::string(4, '\0')), "expected 8"},
    {"KeepAliveWithABody", frameOf(0x0A, "x"), "expected 0"},
    {"CloseWithUnknownReason", frameOf(0x0B, "\x09"), "unknown reason 9"},
};

// Case names become the test names, which gtest accepts only when made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Decoder, BadFrames, ::testing::ValuesIn(kBadCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Encode throws rather than write these frames: a code over kMaxCodeLength, a code with an inner
// NUL, an answer text over 100 bytes, and a Config record short of 159 bytes.
TEST(Encode, RefusesWhatTheWireCannotCarry) {
    EXPECT_THROW((void)Encode(Query{std::string(kMaxCodeLength + 1, '1')}), std::invalid_argument);
    EXPECT_THROW((void)Encode(Query{std::string("1\0"
                                                "2",
                                                3)}),
                 std::invalid_argument);
    EXPECT_THROW((void)Encode(Answer{std::string(101, 'd'), ""}), std::invalid_argument);
    EXPECT_THROW((void)Encode(Record{RecordKind::Config, std::string(158, '\0')}), std::invalid_argument);
}

}  // namespace
