#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

// Messages of the terminal protocol and their frame encoding, shared by the library and the simulator.
namespace termlib::wire {

inline constexpr uint16_t kProtocolVersion = 1;
inline constexpr std::size_t kHeaderSize = 4;        // little-endian length of kind byte plus body
inline constexpr std::size_t kMaxPayload = 1024;     // kind byte plus body
inline constexpr std::size_t kMaxCodeLength = 1022;  // the code and its NUL fill the query block from offset 1
inline constexpr std::size_t kMaxAnswerText = 100;
inline constexpr std::size_t kMaxNameLength = 21;

enum class Kind : uint8_t {
    Hello = 0x01,
    Welcome = 0x02,
    Query = 0x03,
    Answer = 0x04,
    RecordRequest = 0x05,
    ParamRecord = 0x06,
    UpdConfigRecord = 0x07,
    ConfigRecord = 0x08,
    Response = 0x09,
    KeepAlive = 0x0A,
    Close = 0x0B,
};

enum class RecordKind : uint8_t { Param = 1, UpdConfig = 2, Config = 3 };

enum class CloseReason : uint8_t { ServerFull = 1, ProtocolError = 2, IdleTimeout = 3, Shutdown = 4 };

[[nodiscard]] std::size_t RecordSize(RecordKind kind);
[[nodiscard]] std::string_view RecordName(RecordKind kind);

struct Hello {
    uint16_t version = kProtocolVersion;
    std::string name;
};
struct Welcome {
    uint16_t version = kProtocolVersion;
    int32_t terminalId = 0;
    uint32_t idleTimeoutMs = 0;  // 0: the server never drops an idle terminal
};
struct Query {
    std::string code;
};
struct Answer {
    std::string description;
    std::string price;
};
struct RecordRequest {
    RecordKind kind = RecordKind::Param;
};
// The record's packed bytes, exactly RecordSize(kind) of them, terminal id first.
struct Record {
    RecordKind kind = RecordKind::Param;
    std::string bytes;
};
struct Response {
    int32_t code = 0;
    int32_t status = 0;
};
struct KeepAlive {};
struct Close {
    CloseReason reason = CloseReason::ProtocolError;
};

using Message = std::variant<Hello, Welcome, Query, Answer, RecordRequest, Record, Response, KeepAlive, Close>;

// One handler per kind for std::visit: a kind without its handler does not compile.
template <typename... Handlers>
struct Overloaded : Handlers... {
    using Handlers::operator()...;
};
// Spelled out for compilers without deduction for aggregates (clang before 17).
template <typename... Handlers>
Overloaded(Handlers...) -> Overloaded<Handlers...>;

[[nodiscard]] Kind KindOf(const Message& message);
[[nodiscard]] std::string_view KindName(Kind kind);
[[nodiscard]] bool IsKnownKind(uint8_t kind);

// The whole frame: header, kind and body. Throws std::invalid_argument for a message over the limits.
[[nodiscard]] std::string Encode(const Message& message);

struct Decoded {
    std::variant<Message, std::string> value;  // the message, or why the body is bad
    [[nodiscard]] bool ok() const { return value.index() == 0; }
    [[nodiscard]] const Message& message() const { return std::get<Message>(value); }
    [[nodiscard]] const std::string& error() const { return std::get<std::string>(value); }
};

// Checks the body of a frame of a known kind against that kind's layout.
[[nodiscard]] Decoded Decode(Kind kind, std::string_view body);

}  // namespace termlib::wire
