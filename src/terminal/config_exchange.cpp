/*
 * Runs the three configuration exchanges with terminals through the library. Requests ask a
 * terminal for a record. Sends build a record from the operator's fields and pass it on.
 * receiveRecords takes arriving records on each tick. A request or send that expects an answer
 * marks its indicator Waiting, together with the terminal and the start time. A received record or
 * an acknowledge code then turns the indicator Confirmed, and endUnansweredWaits turns it TimedOut
 * after kConfigAnswerTimeout. The overloads that work on the list's selection first call guard and
 * show refusals through the prompt, then hand over to the tcid overloads, which show nothing.
 * Every send passes through hold first, which reads the connected-terminal table and the Terminal
 * IPs remembered from received network records.
 */
#include "terminal/config_exchange.h"

#include <utility>

#include "common/cp1252.h"
#include "terminal/connected_terminals.h"
#include "terminal/language.h"
#include "terminal/library.h"
#include "terminal/operator_prompt.h"
#include "terminal/service_view.h"

namespace terminal {
namespace {

// One receipt step: the buffer is ours, the library fills it through the pointer variable.
template <class Record, class Show>
void ReceiveOne(Library& library, int32_t (Library::*poll)(Record**), Show show) {
    // The buffer starts zeroed and the library gets the address of the pointer to it. show always
    // reads this buffer, and only when the poll returns true.
    Record buffer{};
    Record* pointer = &buffer;
    // When the poll reports no record, nothing is shown, so a tick without one leaves the view and
    // the indicators alone.
    if (IsTrue((library.*poll)(&pointer))) show(buffer);
}

// A refusal carries only its text; question stays empty, so the caller has nothing to ask.
SendOutcome Refused(std::string text) {
    return SendOutcome{SendOutcome::Result::Refused, std::move(text), std::nullopt};
}

}  // namespace

const char* RecordKindName(RecordKind kind) {
    switch (kind) {
        case RecordKind::Network:
            return "network";
        case RecordKind::Update:
            return "update";
        case RecordKind::Parameters:
            return "parameters";
    }
    // Reached only for a value outside the three enumerators. RecordKindNamed never maps "unknown"
    // back, because it tries only kRecordKinds.
    return "unknown";
}

const char* SendQuestionName(SendQuestion question) {
    switch (question) {
        case SendQuestion::AnotherTerminal:
            return "anotherTerminal";
        case SendQuestion::SharedAddress:
            return "sharedAddress";
    }
    return "";
}

std::optional<SendQuestion> SendQuestionNamed(std::string_view name) {
    for (const auto question : {SendQuestion::AnotherTerminal, SendQuestion::SharedAddress})
        if (name == SendQuestionName(question)) return question;
    return std::nullopt;
}

std::optional<RecordKind> RecordKindNamed(std::string_view name) {
    for (const RecordKind kind : kRecordKinds)
        if (name == RecordKindName(kind)) return kind;
    return std::nullopt;
}

const char* IndicatorStateName(IndicatorState state) {
    switch (state) {
        case IndicatorState::Idle:
            return "idle";
        case IndicatorState::Waiting:
            return "waiting";
        case IndicatorState::Confirmed:
            return "confirmed";
        case IndicatorState::TimedOut:
            return "timedOut";
    }
    // An out-of-range value is named idle, which matches the fallback of IndicatorStateNamed.
    return "idle";
}

IndicatorState IndicatorStateNamed(std::string_view name) {
    for (const auto state :
         {IndicatorState::Idle, IndicatorState::Waiting, IndicatorState::Confirmed, IndicatorState::TimedOut})
        if (name == IndicatorStateName(state)) return state;
    // An unknown name becomes Idle rather than an error.
    return IndicatorState::Idle;
}

// Each answer sets only its own flag, so a send that raises both questions needs two confirmations
// before hold lets it through.
void SendIntent::confirm(SendQuestion question) {
    if (question == SendQuestion::AnotherTerminal) anotherTerminalConfirmed = true;
    if (question == SendQuestion::SharedAddress) sharedAddressConfirmed = true;
}

ConfigExchange::ConfigExchange(Library& library, const ConnectedTerminals& terminals, OperatorPrompt& prompt,
                               ServiceView& view, const AlertTexts& alerts, const FieldLabels& labels)
    : m_library(library), m_terminals(terminals), m_prompt(prompt), m_view(view), m_alerts(alerts), m_labels(labels) {
    // Every indicator starts Idle, and every wait starts empty, so endUnansweredWaits has nothing
    // to end until a request or send.
    m_states.fill(IndicatorState::Idle);
}

// A negative selection means no terminal is chosen. The operator is told here, so callers must not
// show the alert again.
bool ConfigExchange::guard() {
    if (m_terminals.selected() >= 0) return true;
    m_prompt.showMessage(m_alerts.chooseterminal);
    return false;
}

// The view is told after the state is stored, so a view that reads state() back sees the new
// value.
void ConfigExchange::set(Indicator indicator, IndicatorState state) {
    m_states[size_t(indicator)] = state;
    m_view.indicatorChanged(indicator, state);
}

void ConfigExchange::wait(Indicator indicator, int32_t tcid) {
    // Replaces any earlier wait on this indicator, so a second request restarts the timeout and
    // follows the new terminal.
    m_waits[size_t(indicator)] = Wait{tcid, std::chrono::steady_clock::now()};
    set(indicator, IndicatorState::Waiting);
}

void ConfigExchange::requestConfig() {
    if (!guard()) return;
    // The refusal texts from request are UTF-8, hence showMessageUtf8 here, while guard's alert
    // goes through showMessage.
    if (const auto refused = requestConfig(m_terminals.selected())) m_prompt.showMessageUtf8(*refused);
}

void ConfigExchange::requestUpdConfig() {
    if (!guard()) return;
    if (const auto refused = requestUpdConfig(m_terminals.selected())) m_prompt.showMessageUtf8(*refused);
}

void ConfigExchange::requestParam() {
    if (!guard()) return;
    if (const auto refused = requestParam(m_terminals.selected())) m_prompt.showMessageUtf8(*refused);
}

// Only refusals and a vanished terminal are shown. An Ask comes back unshown for the window to
// pose, and Sent needs no message.
SendOutcome ConfigExchange::shown(SendOutcome outcome) {
    if (outcome.result == SendOutcome::Result::Refused || outcome.result == SendOutcome::Result::TerminalGone)
        m_prompt.showMessageUtf8(outcome.text);
    return outcome;
}

SendOutcome ConfigExchange::sendConfig(const NetworkFields& fields, const SendIntent& intent) {
    // guard has already shown the alert, so the Refused outcome skips shown and no second box
    // appears. Its text is converted to UTF-8 like every outcome text.
    if (!guard()) return Refused(common::Cp1252ToUtf8(m_alerts.chooseterminal));
    return shown(sendConfig(m_terminals.selected(), fields, intent));
}

SendOutcome ConfigExchange::sendUpdConfig(const UpdateFields& fields, const SendIntent& intent) {
    if (!guard()) return Refused(common::Cp1252ToUtf8(m_alerts.chooseterminal));
    return shown(sendUpdConfig(m_terminals.selected(), fields, intent));
}

SendOutcome ConfigExchange::sendParam(const ParamFields& fields, const SendIntent& intent) {
    if (!guard()) return Refused(common::Cp1252ToUtf8(m_alerts.chooseterminal));
    return shown(sendParam(m_terminals.selected(), fields, intent));
}

std::optional<std::string> ConfigExchange::request(Indicator indicator, int32_t tcid,
                                                   int32_t (Library::*ask)(int32_t)) {
    // The terminal is checked before the indicator changes, so a gone terminal never leaves an
    // indicator Waiting.
    if (ConnectedTerminals::ConnectedRows(m_library).count(tcid) == 0)
        return "Terminal " + std::to_string(tcid) + " is not connected any more; nothing was asked.";
    // Waiting is set before the library is asked, which marks the start of the timeout window.
    wait(indicator, tcid);
    (m_library.*ask)(tcid);
    return std::nullopt;
}

std::optional<std::string> ConfigExchange::requestConfig(int32_t tcid) {
    return request(Indicator::NetworkConfigRead, tcid, &Library::bPedeConfig);
}

std::optional<std::string> ConfigExchange::requestUpdConfig(int32_t tcid) {
    return request(Indicator::UpdateConfigRead, tcid, &Library::bPedeUpdConfig);
}

std::optional<std::string> ConfigExchange::requestParam(int32_t tcid) {
    return request(Indicator::ParametersRead, tcid, &Library::bPedeParam);
}

std::string ConfigExchange::terminalLabel(int32_t tcid) const {
    // Reads the connected table afresh on each call; hold uses the two-argument form to keep one
    // snapshot.
    return terminalLabel(tcid, ConnectedTerminals::ConnectedRows(m_library));
}

std::string ConfigExchange::terminalLabel(int32_t tcid, const std::map<int32_t, std::string>& connected) const {
    const auto row = connected.find(tcid);
    return TerminalLabel(tcid, row != connected.end() ? &row->second : nullptr, m_library.terminalName(tcid));
}

std::string TerminalLabel(int32_t tcid, const std::string* row, const std::string& name) {
    std::string label = row != nullptr ? *row : "terminal " + std::to_string(tcid);
    if (!name.empty()) label += " (" + name + ")";
    return label;
}

std::optional<SendOutcome> ConfigExchange::hold(int32_t tcid, const SendIntent& intent,
                                                const std::string* terminalIp) const {
    // The table is read once: every check below sees the same terminals.
    const std::map<int32_t, std::string> connected = ConnectedTerminals::ConnectedRows(m_library);
    // Checked first, so a terminal that left after the form was filled gets TerminalGone even
    // while questions are still unanswered.
    if (connected.count(tcid) == 0) {
        return SendOutcome{SendOutcome::Result::TerminalGone,
                           "Terminal " + std::to_string(tcid) + " is not connected any more; nothing was sent.",
                           std::nullopt};
    }
    const std::string to = common::Cp1252ToUtf8(terminalLabel(tcid, connected));
    // Values with no readFrom, or values read from tcid itself, skip this question.
    if (intent.readFrom && *intent.readFrom != tcid && !intent.anotherTerminalConfirmed) {
        return SendOutcome{SendOutcome::Result::Ask,
                           "these values were read from " +
                               common::Cp1252ToUtf8(terminalLabel(*intent.readFrom, connected)) + ".\rSend them to " +
                               to + "?",
                           SendQuestion::AnotherTerminal};
    }
    // Only the network send passes a Terminal IP; the other sends pass null and never reach this
    // question.
    if (terminalIp && !terminalIp->empty() && !intent.sharedAddressConfirmed) {
        for (const auto& [other, ip] : m_reportedIp) {
            if (other == tcid || ip != *terminalIp || connected.count(other) == 0) continue;
            const auto label = m_labels.find("LabCliIP");
            // Falls back to "Terminal IP" when the labels have no LabCliIP entry or give it an
            // empty label.
            const std::string field = label != m_labels.end() && !label->second.empty() ? label->second : "Terminal IP";
            return SendOutcome{SendOutcome::Result::Ask,
                               field + " " + ip + " is the address " +
                                   common::Cp1252ToUtf8(terminalLabel(other, connected)) +
                                   " reported: two terminals with one address cannot both stay on the network."
                                   "\rSend it to " +
                                   to + " all the same?",
                               SendQuestion::SharedAddress};
        }
    }
    return std::nullopt;
}

SendOutcome ConfigExchange::sendConfig(int32_t tcid, const NetworkFields& fields, const SendIntent& intent) {
    const BuildResult<stconfig> record = BuildConfig(tcid, fields, m_labels);
    // Field errors are checked before hold, so a malformed form is refused even for a gone
    // terminal.
    if (!record) return Refused(record.error().message);
    if (auto held = hold(tcid, intent, &fields.cliip)) return *held;
    // No indicator waits on a network send; acknowledge has no code that would confirm one.
    m_library.bMandaConfig(&*record);
    // A default SendOutcome is Sent, with empty text and no question.
    return {};
}

SendOutcome ConfigExchange::sendUpdConfig(int32_t tcid, const UpdateFields& fields, const SendIntent& intent) {
    const BuildResult<stupdconfig> record = BuildUpdConfig(tcid, fields, m_labels);
    if (!record) return Refused(record.error().message);
    if (auto held = hold(tcid, intent, nullptr)) return *held;
    wait(Indicator::UpdateConfigSent, tcid);
    m_library.bMandaUpdConfig(&*record);
    return {};
}

SendOutcome ConfigExchange::sendParam(int32_t tcid, const ParamFields& fields, const SendIntent& intent) {
    const stparam record = BuildParam(tcid, fields);
    if (auto held = hold(tcid, intent, nullptr)) return *held;
    m_library.bMandaParam(&record);
    wait(Indicator::ParametersSent, tcid);
    return {};
}

// Polls parameters, then update configuration, then network configuration; each step shows at most
// one record per tick.
void ConfigExchange::receiveRecords() {
    ReceiveOne(m_library, &Library::bReceiveParam, [&](const stparam& record) {
        set(Indicator::ParametersRead, IndicatorState::Confirmed);
        m_view.parametersShown(ShowParam(record));
        m_view.parametersReceived(record.tcid, ShowParam(record));
    });
    ReceiveOne(m_library, &Library::bReceiveUpdConfig, [&](const stupdconfig& record) {
        set(Indicator::UpdateConfigRead, IndicatorState::Confirmed);
        m_view.updateConfigShown(ShowUpdConfig(record));
        m_view.updateConfigReceived(record.tcid, ShowUpdConfig(record));
    });
    ReceiveOne(m_library, &Library::bReceiveConfig, [&](const stconfig& record) {
        set(Indicator::NetworkConfigRead, IndicatorState::Confirmed);
        // Stored before the view is told, so hold's shared-address check uses the latest Terminal
        // IP each terminal reported. Entries stay after a terminal leaves, and hold skips them by
        // checking the connected table.
        m_reportedIp[record.tcid] = ShowConfig(record).cliip;
        m_view.networkConfigShown(ShowConfig(record));
        m_view.networkConfigReceived(record.tcid, ShowConfig(record));
    });
}

std::vector<std::string> ConfigExchange::endUnansweredWaits(std::chrono::steady_clock::time_point now) {
    // Indexed by the numeric value of Indicator, so the five texts must follow the enum's order.
    static constexpr std::array<const char*, kIndicatorCount> kWhat{
        "the request of its update configuration", "the update configuration sent",
        "the request of its network configuration", "the request of its parameters", "the parameters sent"};
    std::vector<std::string> lines;
    for (size_t i = 0; i < kIndicatorCount; ++i) {
        auto& wait = m_waits[i];
        // Skips indicators with no wait, those no longer Waiting, and waits younger than the
        // timeout. Example: a wait that began at t ends at now = t + 10 s, but not at t + 9.9 s.
        if (!wait || m_states[i] != IndicatorState::Waiting || now - wait->since < kConfigAnswerTimeout) continue;
        lines.push_back(terminalLabel(wait->tcid) + " did not answer " + kWhat[i] + " within " +
                        std::to_string(kConfigAnswerTimeout.count()) + " s");
        // Clearing the wait keeps a later call from logging the same timeout again.
        wait.reset();
        set(Indicator(i), IndicatorState::TimedOut);
    }
    return lines;
}

void ConfigExchange::acknowledge(int32_t code) {
    // Other codes are ignored. A matching code sets Confirmed whichever terminal sent it, and
    // whether or not anything was waiting.
    if (code == QX_RESP_PARAM_APPLIED) set(Indicator::ParametersSent, IndicatorState::Confirmed);
    if (code == QX_RESP_UPDCONFIG_APPLIED) set(Indicator::UpdateConfigSent, IndicatorState::Confirmed);
}

}  // namespace terminal
