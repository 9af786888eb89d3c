#pragma once

#include <array>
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

enum class Indicator { Shape5, Shape6, Shape7, Shape8, Shape9 };
enum class IndicatorColour { Green, Yellow };

struct Rgb {
    int red, green, blue;
};
inline constexpr Rgb kGreen{0, 128, 0};
inline constexpr Rgb kYellow{255, 255, 0};
[[nodiscard]] constexpr Rgb ColourOf(IndicatorColour c) { return c == IndicatorColour::Green ? kGreen : kYellow; }

// Requests, sends and receipts of the three configuration records, and the five indicators.
class ConfigExchange final {
public:
    ConfigExchange(Library& library, const ConnectedTerminals& terminals, OperatorPrompt& prompt,
                   ServiceView& view, const AlertTexts& alerts, const FieldLabels& labels);

    void requestConfig();     // BtnGetCfgClick
    void requestUpdConfig();  // BtnGetUpdConfigClick
    void requestParam();      // BtnGetParamClick
    void sendConfig(const NetworkFields& fields);     // BtnSendCfgClick
    void sendUpdConfig(const UpdateFields& fields);   // BtnSendUpdConfigClick
    void sendParam(const ParamFields& fields);        // BtnSendParamClick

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

    [[nodiscard]] IndicatorColour colour(Indicator indicator) const { return m_colours[size_t(indicator)]; }

private:
    [[nodiscard]] bool guard();
    void set(Indicator indicator, IndicatorColour colour);

    Library& m_library;
    const ConnectedTerminals& m_terminals;
    OperatorPrompt& m_prompt;
    ServiceView& m_view;
    const AlertTexts& m_alerts;
    const FieldLabels& m_labels;
    std::array<IndicatorColour, 5> m_colours{};
};

}  // namespace terminal
