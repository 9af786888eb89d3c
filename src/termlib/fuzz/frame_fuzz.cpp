// libFuzzer target for the frame decoder: arbitrary bytes, fed in arbitrary splits, must give
// frames or a clean Bad; every decoded message must encode back to a frame that decodes the same.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "termlib/wire/frame_parser.h"
#include "termlib/wire/message.h"

namespace {

using termlib::wire::FrameParser;

void checkRoundTrip(const termlib::wire::Message& message) {
    const std::string frame = termlib::wire::Encode(message);
    FrameParser again;
    std::string_view input(frame);
    if (again.consume(input) != FrameParser::Result::Complete || !input.empty() ||
        termlib::wire::Encode(again.message()) != frame)
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t chunk = 1 + data[0] % 16;  // the first byte picks how the stream is split
    std::string_view stream(reinterpret_cast<const char*>(data) + 1, size - 1);
    FrameParser parser;
    while (!stream.empty()) {
        std::string_view part = stream.substr(0, chunk);
        stream.remove_prefix(part.size());
        while (!part.empty()) {
            const auto result = parser.consume(part);
            if (result == FrameParser::Result::Bad) {
                if (parser.error().empty()) __builtin_trap();
                return 0;
            }
            if (result == FrameParser::Result::Complete) checkRoundTrip(parser.message());
        }
    }
    return 0;
}
