#include "sim/simulated_terminal.h"

#include <cstring>

#include "qx730pel.h"
#include "sim/cp1252.h"
#include "sim/terminal_client.h"

namespace sim {
namespace {

using termlib::wire::RecordKind;

std::size_t indexOf(RecordKind kind) { return static_cast<std::size_t>(kind) - 1; }

template <std::size_t N>
void setText(char (&field)[N], const std::string& text) {
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), std::min(text.size(), N - 1));
}

template <typename Record>
std::string bytesOf(const Record& record) {
    return std::string(reinterpret_cast<const char*>(&record), sizeof record);
}

template <std::size_t N>
bool terminated(const char (&field)[N]) {
    return std::memchr(field, 0, N) != nullptr;
}

template <std::size_t N>
std::string textOf(const char (&field)[N]) {
    return cp1252ToUtf8(std::string(field, strnlen(field, N)));
}

}  // namespace

SimulatedTerminal::SimulatedTerminal(const std::string& name) {
    stparam param{};
    param.dynamicip = 0;
    param.findserver = 1;
    m_records[indexOf(RecordKind::Param)] = bytesOf(param);

    stupdconfig upd{};
    setText(upd.gateway, "192.168.0.1");
    setText(upd.nameserver, "192.168.0.1");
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

void SimulatedTerminal::setTerminalId(int32_t id) {
    m_id = id;
    for (auto& record : m_records) std::memcpy(record.data(), &id, sizeof id);
}

const std::string& SimulatedTerminal::record(RecordKind kind) const { return m_records.at(indexOf(kind)); }

SimulatedTerminal::Reaction SimulatedTerminal::apply(const termlib::wire::Record& received) {
    using namespace termlib::wire;
    Reaction reaction;
    const std::string& b = received.bytes;
    bool ok = true;
    int32_t applied = 0;
    switch (received.kind) {
    case RecordKind::Param:
        applied = QX_RESP_PARAM_APPLIED;
        break;
    case RecordKind::UpdConfig: {
        stupdconfig r{};
        std::memcpy(&r, b.data(), sizeof r);
        ok = terminated(r.gateway) && terminated(r.nameserver) && terminated(r.tcname) && terminated(r.updserver) &&
             terminated(r.updusr) && terminated(r.updpass);
        applied = QX_RESP_UPDCONFIG_APPLIED;
        break;
    }
    case RecordKind::Config: {
        stconfig r{};
        std::memcpy(&r, b.data(), sizeof r);
        ok = terminated(r.servip) && terminated(r.cliip) && terminated(r.netmask) && terminated(r.text1) &&
             terminated(r.text2) && terminated(r.text3) && terminated(r.text4);
        applied = QX_RESP_CONFIG_APPLIED;
        break;
    }
    }
    const std::string name(recordName(received.kind));
    if (ok) {
        m_records[indexOf(received.kind)] = b;
        std::memcpy(m_records[indexOf(received.kind)].data(), &m_id, sizeof m_id);
        reaction.replies.push_back(Response{applied, 0});
        reaction.events.push_back("received " + name + " " + describeRecord(received.kind, b) +
                                  ": applied, response " + std::to_string(applied));
    } else {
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
                       reaction.replies.push_back(Record{request.kind, record(request.kind)});
                       reaction.events.push_back("request " + std::string(recordName(request.kind)) + ": sent " +
                                                 describeRecord(request.kind, record(request.kind)));
                   },
                   [&](const Record& received) { reaction = apply(received); },
                   [&](const Answer& answer) {
                       reaction.events.push_back("answer " + cp1252ToUtf8(answer.description) + "\t" +
                                                 cp1252ToUtf8(answer.price));
                   },
                   [&](const Close& close) {
                       reaction.events.push_back("closed by the server: " + std::string(closeReasonText(close.reason)));
                   },
                   // Nothing for the terminal to do on the others.
                   [](const Welcome&) {}, [](const KeepAlive&) {}, [](const Hello&) {}, [](const Query&) {},
                   [](const Response&) {},
               },
               message);
    return reaction;
}

std::string describeRecord(RecordKind kind, const std::string& bytes) {
    switch (kind) {
    case RecordKind::Param: {
        stparam r{};
        std::memcpy(&r, bytes.data(), sizeof r);
        return "dynamicip=" + std::to_string(r.dynamicip) + " findserver=" + std::to_string(r.findserver);
    }
    case RecordKind::UpdConfig: {
        stupdconfig r{};
        std::memcpy(&r, bytes.data(), sizeof r);
        return "gateway=" + textOf(r.gateway) + " nameserver=" + textOf(r.nameserver) + " tcname=" + textOf(r.tcname) +
               " updserver=" + textOf(r.updserver) + " updusr=" + textOf(r.updusr) + " updpass=" + textOf(r.updpass);
    }
    case RecordKind::Config: {
        stconfig r{};
        std::memcpy(&r, bytes.data(), sizeof r);
        return "servip=" + textOf(r.servip) + " cliip=" + textOf(r.cliip) + " netmask=" + textOf(r.netmask) +
               " text1=" + textOf(r.text1) + " text2=" + textOf(r.text2) + " text3=" + textOf(r.text3) +
               " text4=" + textOf(r.text4) + " timeexi=" + std::to_string(r.timeexi);
    }
    }
    return {};
}

}  // namespace sim
