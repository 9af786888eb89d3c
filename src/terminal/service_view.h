#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "terminal/config_exchange.h"
#include "terminal/language.h"
#include "terminal/load_report.h"

namespace terminal {

// What the core tells whoever shows it: the window, the headless service or a test. Texts are code
// page 1252 unless a type says otherwise. Called on the core's thread, from inside core handlers.
class ServiceView {
public:
    virtual ~ServiceView() = default;

    virtual void logAppended(const std::string& line) = 0;
    virtual void indicatorChanged(Indicator, IndicatorState) {}
    virtual void networkConfigShown(const NetworkFields&) {}
    virtual void updateConfigShown(const UpdateFields&) {}
    virtual void parametersShown(const ParamFields&) {}
    virtual void terminalsRefreshed(const std::vector<std::string>& /*rows*/, int /*selectedRow*/) {}
    virtual void startEnabledChanged(bool) {}
    // Start-up reached the terminal list: refresh it every Service::kTerminalListInterval from now on.
    virtual void terminalRefreshStarted() {}
    virtual void currencyLoaded(const std::string&) {}
    virtual void languageLoaded(const LanguageTexts&) {}
    // After every load, completed or failed: the table's rows may have changed.
    virtual void priceTableChanged() {}
    // A load of the price table began; the Reload button is off until loadFinished.
    virtual void loadStarted(LoadTrigger) {}
    // A load ended, completed or failed; after priceTableChanged.
    virtual void loadFinished(const LoadReport&) {}
    // A price query was answered: found is false for "not found" answers. code is as received.
    virtual void queryAnswered(int32_t /*terminalId*/, std::string_view /*code*/, bool /*found*/) {}
    // A configuration record arrived from terminal tcid; the *Shown calls above show the same record.
    virtual void networkConfigReceived(int32_t /*tcid*/, const NetworkFields&) {}
    virtual void updateConfigReceived(int32_t /*tcid*/, const UpdateFields&) {}
    virtual void parametersReceived(int32_t /*tcid*/, const ParamFields&) {}
    // A terminal answered a sent record: code is one of the QX_RESP_* codes; status is the refusal's
    // status after QX_RESP_STATUS, else 0.
    virtual void responseReceived(int32_t /*tcid*/, int32_t /*code*/, int32_t /*status*/) {}
    // The database phase failed: the program ends without the close confirmation.
    virtual void quitRequested() {}
};

}  // namespace terminal
