#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "terminal/config_exchange.h"
#include "terminal/language.h"
#include "terminal/load_report.h"

namespace terminal {

// How much a log line matters, in syslog's numbers, so that a journal can file and filter it.
enum class LogPriority { Error = 3, Warning = 4, Notice = 5, Info = 6, Debug = 7 };

// What a log line is about, for whoever filters by it: the journal stores it as PELNOR_<name>.
struct LogField {
    const char* name;  // upper case ASCII, as journal field names are
    std::string value;
};

// One log line with its priority and fields; the text is the line as every view shows it.
struct LogEntry {
    std::string text;
    LogPriority priority = LogPriority::Info;
    std::vector<LogField> fields;
};

// What the core tells whoever shows it: the window, the headless service or a test. Texts are code
// page 1252 unless a type says otherwise. Called on the core's thread, from inside core handlers.
class ServiceView {
public:
    virtual ~ServiceView() = default;

    virtual void logAppended(const std::string& line) = 0;
    // The same line with its priority and fields, called instead of logAppended: by default only its text
    // is shown.
    virtual void logEntryAppended(const LogEntry& entry) { logAppended(entry.text); }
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
    // A front end attached to a running service: the service answers again, or no longer does.
    virtual void serviceReachableChanged(bool /*reachable*/) {}
};

}  // namespace terminal
