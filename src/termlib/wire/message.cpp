/*
 * Turns each protocol message into a frame and checks frame bodies back into messages. Integers
 * are little-endian, texts end in one NUL, and records travel as their exact packed bytes. Encode
 * throws on texts or records over the limits, while Decode reports a layout fault as an error
 * string inside Decoded rather than throwing.
 */
#include "termlib/wire/message.h"

#include <stdexcept>

namespace termlib::wire {
namespace {

// Little-endian: 0x0102 is written as 02 then 01.
void putU16(std::string& out, uint16_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
}

// Writes the four bytes lowest first, so 1 becomes 01 00 00 00.
void putU32(std::string& out, uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

// The caller must have checked that at+1 lies inside in; neither getter checks bounds.
uint16_t getU16(std::string_view in, std::size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(in[at]) | (static_cast<uint8_t>(in[at + 1]) << 8));
}

uint32_t getU32(std::string_view in, std::size_t at) {
    uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<uint8_t>(in[at + i])) << (8 * i);
    return v;
}

// A text of at most maxLength bytes without NUL; the wire adds the NUL.
void putText(std::string& out, const std::string& text, std::size_t maxLength, const char* what) {
    // The limit excludes the NUL, so a 21-byte name takes 22 bytes on the wire.
    if (text.size() > maxLength || text.find('\0') != std::string::npos)
        throw std::invalid_argument(std::string(what) + " over " + std::to_string(maxLength) + " bytes or with a NUL");
    out += text;
    out.push_back('\0');
}

Decoded bad(std::string why) {
    return Decoded{std::move(why)};
}

// Splits a body of NUL-terminated texts; nullopt-like empty result when the layout does not hold.
bool splitTexts(std::string_view body, std::size_t count, std::size_t maxLength, std::string* texts, std::string& why) {
    // Each text runs from at to the next NUL: for count 2, a body of ab, NUL, cd, NUL yields ab
    // and cd, with at ending on the body's size.
    std::size_t at = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t nul = body.find('\0', at);
        if (nul == std::string_view::npos) {
            why = "text without NUL";
            return false;
        }
        // The length checked excludes the NUL, matching putText.
        if (nul - at > maxLength) {
            why = "text of " + std::to_string(nul - at) + " bytes over the limit of " + std::to_string(maxLength);
            return false;
        }
        texts[i] = std::string(body.substr(at, nul - at));
        at = nul + 1;
    }
    // Any byte left after the last NUL fails the whole body.
    if (at != body.size()) {
        why = "bytes after the last text";
        return false;
    }
    return true;
}

// Only builds the error; the caller has already compared the sizes, giving for example welcome
// body of 7 bytes, expected 10.
Decoded sized(std::string_view body, std::size_t size, const char* what) {
    return bad(std::string(what) + " body of " + std::to_string(body.size()) + " bytes, expected " +
               std::to_string(size));
}

}  // namespace

std::size_t RecordSize(RecordKind kind) {
    switch (kind) {
        case RecordKind::Param:
            return 6;
        case RecordKind::UpdConfig:
            return 214;
        case RecordKind::Config:
            return 159;
    }
    // Reached only for a value outside RecordKind's three enumerators.
    return 0;
}

std::string_view RecordName(RecordKind kind) {
    switch (kind) {
        case RecordKind::Param:
            return "stparam";
        case RecordKind::UpdConfig:
            return "stupdconfig";
        case RecordKind::Config:
            return "stconfig";
    }
    return "?";
}

Kind KindOf(const Message& message) {
    struct Visitor {
        Kind operator()(const Hello&) const { return Kind::Hello; }
        Kind operator()(const Welcome&) const { return Kind::Welcome; }
        Kind operator()(const Query&) const { return Kind::Query; }
        Kind operator()(const Answer&) const { return Kind::Answer; }
        Kind operator()(const RecordRequest&) const { return Kind::RecordRequest; }
        // A Record's frame kind follows its RecordKind, Param to ParamRecord and so on.
        Kind operator()(const Record& r) const {
            switch (r.kind) {
                case RecordKind::Param:
                    return Kind::ParamRecord;
                case RecordKind::UpdConfig:
                    return Kind::UpdConfigRecord;
                case RecordKind::Config:
                    return Kind::ConfigRecord;
            }
            return Kind::ParamRecord;
        }
        Kind operator()(const Response&) const { return Kind::Response; }
        Kind operator()(const KeepAlive&) const { return Kind::KeepAlive; }
        Kind operator()(const Close&) const { return Kind::Close; }
    };
    return std::visit(Visitor{}, message);
}

std::string_view KindName(Kind kind) {
    switch (kind) {
        case Kind::Hello:
            return "hello";
        case Kind::Welcome:
            return "welcome";
        case Kind::Query:
            return "query";
        case Kind::Answer:
            return "answer";
        case Kind::RecordRequest:
            return "record request";
        case Kind::ParamRecord:
            return "stparam record";
        case Kind::UpdConfigRecord:
            return "stupdconfig record";
        case Kind::ConfigRecord:
            return "stconfig record";
        case Kind::Response:
            return "response";
        case Kind::KeepAlive:
            return "keep-alive";
        case Kind::Close:
            return "close";
    }
    return "unknown";
}

// Matches the Kind enumerators, which run without gaps from 0x01 to 0x0B.
bool IsKnownKind(uint8_t kind) {
    return kind >= 0x01 && kind <= 0x0B;
}

std::string Encode(const Message& message) {
    std::string body;
    struct Visitor {
        std::string& out;
        void operator()(const Hello& m) const {
            putU16(out, m.version);
            putText(out, m.name, kMaxNameLength, "terminal name");
        }
        void operator()(const Welcome& m) const {
            putU16(out, m.version);
            putU32(out, static_cast<uint32_t>(m.terminalId));
            putU32(out, m.idleTimeoutMs);
        }
        void operator()(const Query& m) const { putText(out, m.code, kMaxCodeLength, "code"); }
        void operator()(const Answer& m) const {
            putText(out, m.description, kMaxAnswerText, "description");
            putText(out, m.price, kMaxAnswerText, "price");
        }
        void operator()(const RecordRequest& m) const { out.push_back(static_cast<char>(m.kind)); }
        void operator()(const Record& m) const {
            if (m.bytes.size() != RecordSize(m.kind))
                throw std::invalid_argument(std::string(RecordName(m.kind)) + " record of wrong size");
            out += m.bytes;
        }
        void operator()(const Response& m) const {
            putU32(out, static_cast<uint32_t>(m.code));
            putU32(out, static_cast<uint32_t>(m.status));
        }
        void operator()(const KeepAlive&) const {}
        void operator()(const Close& m) const { out.push_back(static_cast<char>(m.reason)); }
    };
    // The body is built first so the header can carry its length.
    std::visit(Visitor{body}, message);

    std::string frame;
    frame.reserve(kHeaderSize + 1 + body.size());
    // The length counts the kind byte: a KeepAlive has an empty body and encodes as 01 00 00 00
    // then 0A. A query code of kMaxCodeLength gives 1022 plus NUL plus kind, exactly kMaxPayload.
    putU32(frame, static_cast<uint32_t>(body.size() + 1));
    frame.push_back(static_cast<char>(KindOf(message)));
    frame += body;
    return frame;
}

Decoded Decode(Kind kind, std::string_view body) {
    std::string why;
    switch (kind) {
        case Kind::Hello: {
            // A hello needs the two version bytes and at least a NUL for its name.
            if (body.size() < 3) return bad("hello body of " + std::to_string(body.size()) + " bytes");
            std::string name;
            if (!splitTexts(body.substr(2), 1, kMaxNameLength, &name, why)) return bad("hello: " + why);
            return Decoded{Message{Hello{getU16(body, 0), std::move(name)}}};
        }
        case Kind::Welcome:
            // Version at offset 0, terminal id at 2, idle time-out at 6: 2+4+4 = 10 bytes.
            if (body.size() != 10) return sized(body, 10, "welcome");
            return Decoded{Message{Welcome{getU16(body, 0), static_cast<int32_t>(getU32(body, 2)), getU32(body, 6)}}};
        case Kind::Query: {
            std::string code;
            if (!splitTexts(body, 1, kMaxCodeLength, &code, why)) return bad("query: " + why);
            return Decoded{Message{Query{std::move(code)}}};
        }
        case Kind::Answer: {
            std::string texts[2];
            if (!splitTexts(body, 2, kMaxAnswerText, texts, why)) return bad("answer: " + why);
            return Decoded{Message{Answer{std::move(texts[0]), std::move(texts[1])}}};
        }
        case Kind::RecordRequest: {
            if (body.size() != 1) return sized(body, 1, "record request");
            const auto k = static_cast<uint8_t>(body[0]);
            // Only the three RecordKind values 1 to 3 are accepted.
            if (k < 1 || k > 3) return bad("record request for unknown record kind " + std::to_string(k));
            return Decoded{Message{RecordRequest{static_cast<RecordKind>(k)}}};
        }
        case Kind::ParamRecord:
        case Kind::UpdConfigRecord:
        case Kind::ConfigRecord: {
            // The three record kinds are consecutive, so ParamRecord 0x06 maps to 1,
            // UpdConfigRecord 0x07 to 2 and ConfigRecord 0x08 to 3.
            const auto rk =
                static_cast<RecordKind>(static_cast<uint8_t>(kind) - static_cast<uint8_t>(Kind::ParamRecord) + 1);
            // The body must be exactly the record's packed size: 6, 214 or 159 bytes.
            if (body.size() != RecordSize(rk)) return sized(body, RecordSize(rk), std::string(RecordName(rk)).c_str());
            // The whole body is kept as the record's bytes, terminal id first.
            return Decoded{Message{Record{rk, std::string(body)}}};
        }
        case Kind::Response:
            if (body.size() != 8) return sized(body, 8, "response");
            // Code at offset 0, status at 4, each reinterpreted as signed.
            return Decoded{
                Message{Response{static_cast<int32_t>(getU32(body, 0)), static_cast<int32_t>(getU32(body, 4))}}};
        case Kind::KeepAlive:
            if (!body.empty()) return sized(body, 0, "keep-alive");
            return Decoded{Message{KeepAlive{}}};
        case Kind::Close: {
            if (body.size() != 1) return sized(body, 1, "close");
            const auto r = static_cast<uint8_t>(body[0]);
            // Reasons 1 to 4 match CloseReason's enumerators.
            if (r < 1 || r > 4) return bad("close with unknown reason " + std::to_string(r));
            return Decoded{Message{Close{static_cast<CloseReason>(r)}}};
        }
    }
    // Reached only for a kind outside the enum, which FrameParser's IsKnownKind check keeps from
    // arriving.
    return bad("unknown kind " + std::to_string(static_cast<unsigned>(kind)));
}

}  // namespace termlib::wire
