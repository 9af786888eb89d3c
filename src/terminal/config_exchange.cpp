#include "terminal/config_exchange.h"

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
    Record buffer{};
    Record* pointer = &buffer;
    if (IsTrue((library.*poll)(&pointer))) show(buffer);
}

}  // namespace

ConfigExchange::ConfigExchange(Library& library, const ConnectedTerminals& terminals, OperatorPrompt& prompt,
                               ServiceView& view, const AlertTexts& alerts, const FieldLabels& labels)
    : m_library(library), m_terminals(terminals), m_prompt(prompt), m_view(view), m_alerts(alerts), m_labels(labels) {
    m_states.fill(IndicatorState::Confirmed);
}

bool ConfigExchange::guard() {
    if (m_terminals.selected() >= 0) return true;
    m_prompt.showMessage(m_alerts.chooseterminal);
    return false;
}

void ConfigExchange::set(Indicator indicator, IndicatorState state) {
    m_states[size_t(indicator)] = state;
    m_view.indicatorChanged(indicator, state);
}

void ConfigExchange::requestConfig() {
    if (guard()) requestConfig(m_terminals.selected());
}

void ConfigExchange::requestUpdConfig() {
    if (guard()) requestUpdConfig(m_terminals.selected());
}

void ConfigExchange::requestParam() {
    if (guard()) requestParam(m_terminals.selected());
}

void ConfigExchange::sendConfig(const NetworkFields& fields) {
    if (!guard()) return;
    if (const auto refused = sendConfig(m_terminals.selected(), fields)) m_prompt.showMessageUtf8(*refused);
}

void ConfigExchange::sendUpdConfig(const UpdateFields& fields) {
    if (!guard()) return;
    if (const auto refused = sendUpdConfig(m_terminals.selected(), fields)) m_prompt.showMessageUtf8(*refused);
}

void ConfigExchange::sendParam(const ParamFields& fields) {
    if (guard()) sendParam(m_terminals.selected(), fields);
}

void ConfigExchange::requestConfig(int32_t tcid) {
    set(Indicator::NetworkConfigRead, IndicatorState::Waiting);
    m_library.bPedeConfig(tcid);
}

void ConfigExchange::requestUpdConfig(int32_t tcid) {
    set(Indicator::UpdateConfigRead, IndicatorState::Waiting);
    m_library.bPedeUpdConfig(tcid);
}

void ConfigExchange::requestParam(int32_t tcid) {
    set(Indicator::ParametersRead, IndicatorState::Waiting);
    m_library.bPedeParam(tcid);
}

std::optional<std::string> ConfigExchange::sendConfig(int32_t tcid, const NetworkFields& fields) {
    const BuildResult<stconfig> record = BuildConfig(tcid, fields, m_labels);
    if (!record) return record.error().message;
    m_library.bMandaConfig(&*record);
    return std::nullopt;
}

std::optional<std::string> ConfigExchange::sendUpdConfig(int32_t tcid, const UpdateFields& fields) {
    const BuildResult<stupdconfig> record = BuildUpdConfig(tcid, fields, m_labels);
    if (!record) return record.error().message;
    set(Indicator::UpdateConfigSent, IndicatorState::Waiting);
    m_library.bMandaUpdConfig(&*record);
    return std::nullopt;
}

void ConfigExchange::sendParam(int32_t tcid, const ParamFields& fields) {
    const stparam record = BuildParam(tcid, fields);
    m_library.bMandaParam(&record);
    set(Indicator::ParametersSent, IndicatorState::Waiting);
}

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
        m_view.networkConfigShown(ShowConfig(record));
        m_view.networkConfigReceived(record.tcid, ShowConfig(record));
    });
}

void ConfigExchange::acknowledge(int32_t code) {
    if (code == QX_RESP_PARAM_APPLIED) set(Indicator::ParametersSent, IndicatorState::Confirmed);
    if (code == QX_RESP_UPDCONFIG_APPLIED) set(Indicator::UpdateConfigSent, IndicatorState::Confirmed);
}

}  // namespace terminal
