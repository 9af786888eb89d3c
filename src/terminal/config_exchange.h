#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "terminal/config_records.h"

namespace terminal {

class Library;
class ConnectedTerminals;
class OperatorPrompt;
class ServiceView;
struct AlertTexts;

// The three configuration records, in the order the window and the console show them.
enum class RecordKind { Network, Update, Parameters };
inline constexpr std::array<RecordKind, 3> kRecordKinds{RecordKind::Network, RecordKind::Update,
                                                        RecordKind::Parameters};
[[nodiscard]] const char* RecordKindName(RecordKind kind);  // "network", "update", "parameters"
// The kind of that name; none for another name.
[[nodiscard]] std::optional<RecordKind> RecordKindNamed(std::string_view name);

// What each indicator tracks: a record asked of a terminal until it arrives, or a record sent until
// the terminal reports it applied. The network configuration's send has none.
enum class Indicator { UpdateConfigRead, UpdateConfigSent, NetworkConfigRead, ParametersRead, ParametersSent };
inline constexpr size_t kIndicatorCount = size_t(Indicator::ParametersSent) + 1;
// Idle until its first exchange; waiting from the request or send until the answer; confirmed after it;
// timed out when no answer came within kConfigAnswerTimeout.
enum class IndicatorState { Idle, Confirmed, Waiting, TimedOut };
// Its name in the web console's API ("idle", "confirmed", "waiting", "timedOut"), and back (Idle for
// another name).
[[nodiscard]] const char* IndicatorStateName(IndicatorState state);
[[nodiscard]] IndicatorState IndicatorStateNamed(std::string_view name);

// A request or send of a record that gets no answer ends after this long, and says so.
inline constexpr std::chrono::seconds kConfigAnswerTimeout{10};

// A question a send needs answered yes before it goes out.
enum class SendQuestion {
    AnotherTerminal,  // the values were read from another terminal than the one they go to
    SharedAddress,    // the Terminal IP sent is the one another connected terminal reported
};
// Its name in the web console's API.
[[nodiscard]] const char* SendQuestionName(SendQuestion question);
// The question of that name; none for another name.
[[nodiscard]] std::optional<SendQuestion> SendQuestionNamed(std::string_view name);

// Where a send's values came from, and which questions its sender has answered yes.
struct SendIntent {
    std::optional<int32_t> readFrom;  // the terminal the values were read from; none: not read from one
    bool anotherTerminalConfirmed = false;
    bool sharedAddressConfirmed = false;

    void confirm(SendQuestion question);
};

struct SendOutcome {
    enum class Result { Sent, Refused, TerminalGone, Ask };
    Result result = Result::Sent;
    std::string text;  // UTF-8: why it was refused, or the question
    std::optional<SendQuestion> question;
};

// A terminal as the operator knows it: its row in the list ("IP:id"), or "terminal N" when it is not
// listed, and the name from its hello in brackets when known. Code page 1252.
[[nodiscard]] std::string TerminalLabel(int32_t tcid, const std::string* row, const std::string& name);

// Requests, sends and receipts of the three configuration records, and the five indicators. The rules of
// a send hold for every front end alike: every field checked first; a terminal that is gone gets nothing
// (never another one); values read from one terminal go to another only when confirmed, and a Terminal IP
// that another connected terminal reported only when confirmed apart.
class ConfigExchange final {
public:
    ConfigExchange(Library& library, const ConnectedTerminals& terminals, OperatorPrompt& prompt, ServiceView& view,
                   const AlertTexts& alerts, const FieldLabels& labels);

    // On the terminal selected in the list; without one, the operator is told to choose. A refusal is
    // shown in a box; a question comes back for the window to ask, and the send again with its answer.
    void requestConfig();
    void requestUpdConfig();
    void requestParam();
    SendOutcome sendConfig(const NetworkFields& fields, const SendIntent& intent = {});
    SendOutcome sendUpdConfig(const UpdateFields& fields, const SendIntent& intent = {});
    SendOutcome sendParam(const ParamFields& fields, const SendIntent& intent = {});

    // The same for a terminal named by id (the web console), leaving the list's selection alone and
    // showing nothing: the outcome says it all.
    // A request of a terminal that is gone asks nothing and says so (UTF-8).
    std::optional<std::string> requestConfig(int32_t tcid);
    std::optional<std::string> requestUpdConfig(int32_t tcid);
    std::optional<std::string> requestParam(int32_t tcid);
    [[nodiscard]] SendOutcome sendConfig(int32_t tcid, const NetworkFields& fields, const SendIntent& intent = {});
    [[nodiscard]] SendOutcome sendUpdConfig(int32_t tcid, const UpdateFields& fields, const SendIntent& intent = {});
    [[nodiscard]] SendOutcome sendParam(int32_t tcid, const ParamFields& fields, const SendIntent& intent = {});

    // A terminal as the operator knows it: its row in the list ("IP:id") and the name from its hello, or
    // "terminal N" once it is gone. Code page 1252.
    [[nodiscard]] std::string terminalLabel(int32_t tcid) const;

    // The three receipt steps of a tick, in their order.
    void receiveRecords();
    // Acknowledgements from the response drain.
    void acknowledge(int32_t code);
    // Ends the waits that got no answer within kConfigAnswerTimeout; one log line for each (code page 1252).
    [[nodiscard]] std::vector<std::string> endUnansweredWaits(std::chrono::steady_clock::time_point now);

    [[nodiscard]] IndicatorState state(Indicator indicator) const { return m_states[size_t(indicator)]; }

private:
    [[nodiscard]] bool guard();
    void set(Indicator indicator, IndicatorState state);
    void wait(Indicator indicator, int32_t tcid);
    // Asks terminal tcid for a record, unless it is gone: then the refusal's text.
    std::optional<std::string> request(Indicator indicator, int32_t tcid, int32_t (Library::*ask)(int32_t));
    // terminalLabel with the connected terminals read once by the caller.
    [[nodiscard]] std::string terminalLabel(int32_t tcid, const std::map<int32_t, std::string>& connected) const;
    // Where a send stops before anything goes out: gone, or a question not answered yet.
    [[nodiscard]] std::optional<SendOutcome> hold(int32_t tcid, const SendIntent& intent,
                                                  const std::string* terminalIp) const;
    // The window's way: refusals in a box, questions back to it.
    SendOutcome shown(SendOutcome outcome);

    Library& m_library;
    const ConnectedTerminals& m_terminals;
    OperatorPrompt& m_prompt;
    ServiceView& m_view;
    const AlertTexts& m_alerts;
    const FieldLabels& m_labels;
    std::array<IndicatorState, kIndicatorCount> m_states{};
    // What each waiting indicator waits for: the terminal and since when.
    struct Wait {
        int32_t tcid;
        std::chrono::steady_clock::time_point since;
    };
    std::array<std::optional<Wait>, kIndicatorCount> m_waits{};
    // The Terminal IP each terminal last reported in its network record.
    std::map<int32_t, std::string> m_reportedIp;
};

}  // namespace terminal
