/*
 * Rebuilds frames from a byte stream that may arrive in any split: a four-byte length header, then
 * a payload of kind byte and body, handed to Decode when whole. Partial header bytes and payload
 * persist across calls, and any failure latches the parser in Failed.
 */
#include "termlib/wire/frame_parser.h"

#include <algorithm>

namespace termlib::wire {

FrameParser::Result FrameParser::consume(std::string_view& input) {
    // The Failed case is entered even on empty input, so a latched parser keeps answering Bad.
    while (!input.empty() || m_state == State::Failed) {
        switch (m_state) {
            case State::Failed:
                return Result::Bad;
            case State::Header: {
                while (m_have < kHeaderSize && !input.empty()) {
                    m_header[m_have++] = static_cast<uint8_t>(input.front());
                    input.remove_prefix(1);
                }
                if (m_have < kHeaderSize) return Result::NeedMore;
                // Little-endian: header bytes 05 00 00 00 give 5, a kind byte and four body bytes.
                m_length = static_cast<std::size_t>(m_header[0]) | (static_cast<std::size_t>(m_header[1]) << 8) |
                           (static_cast<std::size_t>(m_header[2]) << 16) |
                           (static_cast<std::size_t>(m_header[3]) << 24);
                if (m_length == 0) return fail("frame without a kind");
                if (m_length > kMaxPayload)
                    return fail("frame of " + std::to_string(m_length) + " bytes over the limit of " +
                                std::to_string(kMaxPayload));
                m_payload.clear();
                m_state = State::Payload;
                break;
            }
            case State::Payload: {
                // The kind is checked on the payload's first byte, so an unknown kind fails before
                // the rest of the frame is buffered.
                if (m_payload.empty() && !IsKnownKind(static_cast<uint8_t>(input[0])))
                    return fail("unknown kind " + std::to_string(static_cast<uint8_t>(input[0])));
                const std::size_t take = std::min(m_length - m_payload.size(), input.size());
                m_payload.append(input.data(), take);
                input.remove_prefix(take);
                if (m_payload.size() < m_length) return Result::NeedMore;
                // Reset before decoding so the next consume starts on a fresh header.
                m_state = State::Header;
                m_have = 0;
                const auto kind = static_cast<Kind>(static_cast<uint8_t>(m_payload[0]));
                Decoded decoded = Decode(kind, std::string_view(m_payload).substr(1));
                if (!decoded.ok()) return fail(decoded.error());
                m_message = std::move(std::get<Message>(decoded.value));
                return Result::Complete;
            }
        }
    }
    return Result::NeedMore;
}

FrameParser::Result FrameParser::fail(std::string why) {
    m_state = State::Failed;
    m_error = std::move(why);
    return Result::Bad;
}

}  // namespace termlib::wire
