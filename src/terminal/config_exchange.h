#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "terminal/config_records.h"

namespace terminal {

class Library;
class ConnectedTerminals;
class OperatorPrompt;
class ServiceView;
struct AlertTexts;

// What each indicator tracks: a record asked of a terminal until it arrives, or a record sent until
// the terminal reports it applied. The network configuration's send has none.
enum class Indicator { UpdateConfigRead, UpdateConfigSent, NetworkConfigRead, ParametersRead, ParametersSent };
inline constexpr size_t kIndicatorCount = size_t(Indicator::ParametersSent) + 1;
// Waiting from the request or send until the answer; confirmed before the first and after it.
enum class IndicatorState { Confirmed, Waiting };

// Requests, sends and receipts of the three configuration records, and the five indicators.
class ConfigExchange final {
public:
    ConfigExchange(Library& library, const ConnectedTerminals& terminals, OperatorPrompt& prompt, ServiceView& view,
                   const AlertTexts& alerts, const FieldLabels& labels);

    // On the terminal selected in the list; without one, the operator is told to choose.
    void requestConfig();
    void requestUpdConfig();
    void requestParam();
    void sendConfig(const NetworkFields& fields);
    void sendUpdConfig(const UpdateFields& fields);
    void sendParam(const ParamFields& fields);

    // The same for a terminal named by id (the web console), leaving the list's selection alone. A send
    // that a field refuses returns the refusal's text (code page 1252) instead of showing it.
    void requestConfig(int32_t tcid);
    void requestUpdConfig(int32_t tcid);
    void requestParam(int32_t tcid);
    [[nodiscard]] std::optional<std::string> sendConfig(int32_t tcid, const NetworkFields& fields);
    [[nodiscard]] std::optional<std::string> sendUpdConfig(int32_t tcid, const UpdateFields& fields);
    void sendParam(int32_t tcid, const ParamFields& fields);

    // The three receipt steps of a tick, in their order.
    void receiveRecords();
    // Acknowledgements from the response drain.
    void acknowledge(int32_t code);

    [[nodiscard]] IndicatorState state(Indicator indicator) const { return m_states[size_t(indicator)]; }

private:
    [[nodiscard]] bool guard();
    void set(Indicator indicator, IndicatorState state);

    Library& m_library;
    const ConnectedTerminals& m_terminals;
    OperatorPrompt& m_prompt;
    ServiceView& m_view;
    const AlertTexts& m_alerts;
    const FieldLabels& m_labels;
    std::array<IndicatorState, kIndicatorCount> m_states{};
};

}  // namespace terminal
