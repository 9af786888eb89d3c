/*
 * Simulates a terminal's side of the record exchange: it holds the three packed records as raw
 * byte strings, one slot per record kind, sends the current bytes when one is requested, and
 * checks and keeps records the server sends. The constructor fills fresh-terminal defaults.
 * setTerminalId has to follow once the welcome gives an id, because it stamps that id into the
 * first four bytes of every record and gives the Config record an address of its own. The field
 * tables from the terminal's config records drive both the NUL check on incoming texts and the
 * "name=value" text of event lines.
 */
#include "sim/simulated_terminal.h"

#include <algorithm>
#include <cstring>

#include "qx730pel.h"
#include "sim/cp1252.h"
#include "sim/terminal_client.h"
#include "terminal/config_records.h"

namespace sim {
namespace {

using termlib::wire::RecordKind;

// Kinds are numbered from 1, so kinds 1 to 3 map to slots 0 to 2 of m_records.
std::size_t indexOf(RecordKind kind) {
    return static_cast<std::size_t>(kind) - 1;
}

// Zeroes the whole field, then copies at most N - 1 bytes, so the last byte always stays NUL and a
// longer text is cut short: in a 16-byte field a 20-character text keeps its first 15.
template <std::size_t N>
void setText(char (&field)[N], const std::string& text) {
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), std::min(text.size(), N - 1));
}

// The record's in-memory bytes, exactly sizeof the record long, which is the form m_records and
// the wire records hold.
template <typename Record>
std::string bytesOf(const Record& record) {
    return std::string(reinterpret_cast<const char*>(&record), sizeof record);
}

// A record as the terminal holds it, from its bytes; what is missing stays zero.
template <typename Record>
Record recordOf(const std::string& bytes) {
    Record record{};
    // Only the first sizeof record bytes are taken, so a longer input cannot overrun the struct;
    // its extra bytes are dropped.
    std::memcpy(&record, bytes.data(), std::min(bytes.size(), sizeof record));
    return record;
}

template <typename Record>
const char* fieldAt(const Record& record, std::size_t offset) {
    return reinterpret_cast<const char*>(&record) + offset;
}

// Every text of the record ends within its field, as the record's table lays them out.
template <typename Record, typename Table>
bool textsTerminated(const std::string& bytes, const Table& table) {
    // The check runs on a zero-filled copy, so a field cut off by a short input reads as NUL there
    // and passes.
    const Record record = recordOf<Record>(bytes);
    // Only Text fields are checked; flag and number fields may hold any bytes.
    for (const auto& field : table)
        if (field.kind == terminal::FieldKind::Text &&
            std::memchr(fieldAt(record, field.offset), 0, field.width) == nullptr)
            return false;
    return true;
}

// "name=value" for each field of the record's table: texts as UTF-8, flags and numbers as decimal.
template <typename Record, typename Table>
std::string describeFields(const std::string& bytes, const Table& table) {
    const Record record = recordOf<Record>(bytes);
    std::string out;
    for (const auto& field : table) {
        const char* at = fieldAt(record, field.offset);
        if (!out.empty()) out += ' ';
        out += std::string(field.name) + '=';
        if (field.kind == terminal::FieldKind::Text) {
            // strnlen stops at the first NUL or at the field width, so even an unterminated text
            // yields only its own bytes, which are then converted from CP-1252.
            out += Cp1252ToUtf8(std::string(at, strnlen(at, field.width)));
        } else {
            uint64_t value = 0;
            // Walks the field from its last byte to its first, shifting each in below the ones
            // before, so the first byte is the least significant: a 2-byte field holding 0x2C 0x01
            // gives 0x012C, printed as 300.
            for (std::size_t i = field.width; i-- > 0;) value = value << 8 | static_cast<unsigned char>(at[i]);
            out += std::to_string(value);
        }
    }
    return out;
}

}  // namespace

// The records are full-size structs built before any id is known, which lets setTerminalId and
// apply later overwrite their leading bytes in place.
SimulatedTerminal::SimulatedTerminal(const std::string& name) {
    stparam param{};
    param.dynamicip = 0;
    param.findserver = 1;
    m_records[indexOf(RecordKind::Param)] = bytesOf(param);

    stupdconfig upd{};
    setText(upd.gateway, "192.168.0.1");
    setText(upd.nameserver, "192.168.0.1");
    // A name longer than the tcname field is cut to fit by setText.
    setText(upd.tcname, name);
    setText(upd.updserver, "ftp://192.168.0.10/pelnor");
    setText(upd.updusr, "pelnor");
    setText(upd.updpass, "pelnor");
    m_records[indexOf(RecordKind::UpdConfig)] = bytesOf(upd);

    stconfig config{};
    setText(config.servip, "192.168.0.10");
    setText(config.cliip, "192.168.0.20");
    setText(config.netmask, "255.255.255.0");
    setText(config.text1, "Mensagem1");
    setText(config.text2, "Consulte o Preco");
    setText(config.text3, "Mensagem2");
    setText(config.text4, "Consulte o Preco");
    config.timeexi = 5;
    m_records[indexOf(RecordKind::Config)] = bytesOf(config);
}

std::string SimulatedTerminal::AddressOf(int32_t id) {
    // Terminal 1 is 192.168.0.20, the next ones count on, never .0 or .255 in the last byte.
    const int64_t n = 19 + int64_t(std::max(id, 1));
    // The last byte runs 1 to 250 and the third byte counts the full groups of 250, wrapping at
    // 256: id 231 gives n 250, so third byte 0 and last byte 250; id 232 gives n 251, so third
    // byte 1 and last byte 1.
    return "192.168." + std::to_string(((n - 1) / 250) % 256) + "." + std::to_string(1 + (n - 1) % 250);
}

void SimulatedTerminal::setTerminalId(int32_t id) {
    m_id = id;
    // Writes the id's four bytes, in host byte order, over the start of every record, the same
    // place apply() stamps them.
    for (auto& record : m_records) std::memcpy(record.data(), &id, sizeof id);
    // An address of its own, as terminals on one network have, so that two simulated terminals never
    // report the same one.
    stconfig config{};
    // The stored Config is decoded and only cliip is replaced before it is re-encoded, so every
    // other field is kept, including the id written just above.
    std::string& bytes = m_records[indexOf(RecordKind::Config)];
    std::memcpy(&config, bytes.data(), sizeof config);
    setText(config.cliip, AddressOf(id));
    bytes = bytesOf(config);
}

const std::string& SimulatedTerminal::record(RecordKind kind) const {
    // at() throws std::out_of_range for a kind outside 1 to 3 instead of reading past the array.
    return m_records.at(indexOf(kind));
}

SimulatedTerminal::Reaction SimulatedTerminal::apply(const termlib::wire::Record& received) {
    using namespace termlib::wire;
    Reaction reaction;
    const std::string& b = received.bytes;
    bool ok = true;
    int32_t applied = 0;
    switch (received.kind) {
        // Param has no text fields, so it is never refused.
        case RecordKind::Param:
            applied = QX_RESP_PARAM_APPLIED;
            break;
        case RecordKind::UpdConfig:
            ok = textsTerminated<stupdconfig>(b, terminal::kUpdConfigFields);
            applied = QX_RESP_UPDCONFIG_APPLIED;
            break;
        case RecordKind::Config:
            ok = textsTerminated<stconfig>(b, terminal::kConfigFields);
            applied = QX_RESP_CONFIG_APPLIED;
            break;
    }
    const std::string name(RecordName(received.kind));
    if (ok) {
        // The record is kept as received, then its first four bytes are overwritten with this
        // terminal's id, so a record that carries some other id is still stored under this one,
        // and later requests return that stamped copy.
        m_records[indexOf(received.kind)] = b;
        std::memcpy(m_records[indexOf(received.kind)].data(), &m_id, sizeof m_id);
        reaction.replies.push_back(Response{applied, 0});
        reaction.events.push_back("received " + name + " " + DescribeRecord(received.kind, b) + ": applied, response " +
                                  std::to_string(applied));
    } else {
        // The status is the refused kind's number: a refused record of kind 2 is answered with
        // QX_RESP_STATUS and status 2.
        const auto status = static_cast<int32_t>(received.kind);
        reaction.replies.push_back(Response{QX_RESP_STATUS, status});
        reaction.events.push_back("received " + name + ": refused, a text without its NUL, response " +
                                  std::to_string(QX_RESP_STATUS) + "/" + std::to_string(status));
    }
    return reaction;
}

SimulatedTerminal::Reaction SimulatedTerminal::onMessage(const termlib::wire::Message& message) {
    using namespace termlib::wire;
    Reaction reaction;
    std::visit(Overloaded{
                   [&](const RecordRequest& request) {
                       // The reply carries the bytes held now, so a record applied earlier comes
                       // back as stored, with its id stamped in.
                       reaction.replies.push_back(Record{request.kind, record(request.kind)});
                       reaction.events.push_back("request " + std::string(RecordName(request.kind)) + ": sent " +
                                                 DescribeRecord(request.kind, record(request.kind)));
                   },
                   [&](const Record& received) { reaction = apply(received); },
                   [&](const Answer& answer) {
                       // Description and price arrive in CP-1252 and are joined by a tab on one
                       // line.
                       reaction.events.push_back("answer " + Cp1252ToUtf8(answer.description) + "\t" +
                                                 Cp1252ToUtf8(answer.price));
                   },
                   [&](const Close& close) {
                       reaction.events.push_back("closed by the server: " + std::string(CloseReasonText(close.reason)));
                   },
                   // Nothing for the terminal to do on the others.
                   [](const Welcome&) {},
                   [](const KeepAlive&) {},
                   [](const Hello&) {},
                   [](const Query&) {},
                   [](const Response&) {},
               },
               message);
    return reaction;
}

std::string DescribeRecord(RecordKind kind, const std::string& bytes) {
    switch (kind) {
        case RecordKind::Param:
            return describeFields<stparam>(bytes, terminal::kParamFields);
        case RecordKind::UpdConfig:
            return describeFields<stupdconfig>(bytes, terminal::kUpdConfigFields);
        case RecordKind::Config:
            return describeFields<stconfig>(bytes, terminal::kConfigFields);
    }
    // A kind outside the three gives an empty description.
    return {};
}

}  // namespace sim
