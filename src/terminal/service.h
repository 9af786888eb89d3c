#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/price_table.h"
#include "terminal/background_load.h"
#include "terminal/config_exchange.h"
#include "terminal/connected_terminals.h"
#include "terminal/language.h"
#include "terminal/load_report.h"
#include "terminal/log_budget.h"
#include "terminal/service_view.h"
#include "terminal/shop_database.h"

namespace catalogue {
class ProgressReporter;
}

namespace terminal {

class Library;
class OperatorPrompt;
class ServiceView;
class ShopDatabase;

// The price-checker service: start-up, the service cycle, the terminal list, the operator's
// operations and the close question. The window and the headless service drive it with their timers
// and events; every handler runs inside the general error report.
//
// Queries are answered as they arrive (answerWaitingQueries, woken by the library's descriptor), the
// tick catching up on anything left. Loads run on a worker thread into a table built aside; the tick
// puts a finished one into service in one step, so the table in service is never partial.
class Service final {
public:
    static constexpr std::chrono::milliseconds kTickInterval{10};
    static constexpr std::chrono::milliseconds kTerminalListInterval{3000};
    // One wake-up answers at most this many queries, or for at most this long, then lets the event
    // loop run (a window stays responsive under a burst) and comes back at once.
    static constexpr int kAnswersPerWakeUp = 256;
    static constexpr std::chrono::microseconds kAnswerTimePerWakeUp{2000};
    static constexpr int kResponsesPerTick = 256;
    // After the database's midnight, before the new day's reload: its clock and ours may drift apart a
    // little between two loads.
    static constexpr std::chrono::milliseconds kNewDayMargin{1000};
    // A new day's reload that failed is tried again after this long.
    static constexpr std::chrono::milliseconds kNewDayRetry{60000};

    Service(Library& library, ShopDatabase& database, OperatorPrompt& prompt, ServiceView& view,
            catalogue::ProgressReporter& progress, std::filesystem::path programDir);
    ~Service();
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    // Reads the settings, opens the database, starts the terminal server and the first load.
    void startUp();
    // The operator's second try at starting the terminal server.
    void startServer();
    // The service tick, every kTickInterval.
    void tick();
    // Answers the queries waiting in the library, a bounded batch, in the library's fair order.
    void answerWaitingQueries();
    // False until the first load has ended: queries wait in the library until there is a table.
    [[nodiscard]] bool answering() const { return m_answering; }
    // Blocks until a running load has ended and puts it into service (tests; an orderly end).
    void waitForLoad();
    // Rebuilds the terminal list, every kTerminalListInterval.
    void refreshTerminals();
    // The operator chose row of the terminal list.
    void selectRow(int row);
    // The operator's reload of the price table.
    void reloadPrices();
    // A reload asked for by something other than the operator (signal, timer, event, console).
    void requestReload(LoadTrigger trigger);
    // Reloads by itself just after the database's midnight, as each load found it; off by default.
    void reloadAtNewDay(bool on) { m_reloadAtNewDay = on; }
    // Asks the operator before the program ends: true lets it end.
    [[nodiscard]] bool confirmClose();

    // The configuration operations on the terminal selected in the list. A refusal is shown in a box; a
    // send that needs a question answered returns it (Ask), for the window to ask and send again.
    void requestNetworkConfig();
    SendOutcome sendNetworkConfig(const NetworkFields& fields, const SendIntent& intent = {});
    void requestUpdateConfig();
    SendOutcome sendUpdateConfig(const UpdateFields& fields, const SendIntent& intent = {});
    void requestParameters();
    SendOutcome sendParameters(const ParamFields& fields, const SendIntent& intent = {});

    // The configuration operations for a terminal named by id (the web console), the list's selection
    // untouched and nothing shown: a send's outcome carries its refusal or question (UTF-8).
    // A request of a terminal that is gone returns why nothing was asked.
    std::optional<std::string> requestConfigOf(int32_t tcid);
    std::optional<std::string> requestUpdConfigOf(int32_t tcid);
    std::optional<std::string> requestParamOf(int32_t tcid);
    [[nodiscard]] SendOutcome sendConfigTo(int32_t tcid, const NetworkFields& fields, const SendIntent& intent);
    [[nodiscard]] SendOutcome sendUpdConfigTo(int32_t tcid, const UpdateFields& fields, const SendIntent& intent);
    [[nodiscard]] SendOutcome sendParamTo(int32_t tcid, const ParamFields& fields, const SendIntent& intent);
    // The name a connected terminal gave in its hello (code page 1252); empty when not known.
    [[nodiscard]] std::string terminalName(int32_t tcid);

    // A line from beside the core (the web console) into the log that every view shows.
    void appendLog(std::string line, LogPriority priority = LogPriority::Info) { log(std::move(line), priority); }

    // The currency text the next answer uses, as the operator typed it (code page 1252); every view hears
    // a change (another front end shows it).
    void setCurrency(std::string currency);
    [[nodiscard]] const std::string& currency() const { return m_currency; }

    [[nodiscard]] const catalogue::PriceTable& priceTable() const { return m_table; }
    [[nodiscard]] const ConnectedTerminals& terminals() const { return m_terminals; }
    [[nodiscard]] const ConfigExchange& config() const { return m_config; }
    [[nodiscard]] const AlertTexts& alerts() const { return m_language.alerts; }
    [[nodiscard]] bool startEnabled() const { return m_startEnabled; }
    // How the last load ended; empty before the first one ends.
    [[nodiscard]] const std::optional<LoadReport>& lastLoad() const { return m_lastLoad; }
    [[nodiscard]] bool loadRunning() const { return m_load.running(); }
    // Whether the table in service can take the database's logged changes (it was read with the change log).
    [[nodiscard]] bool tablePatchable() const { return m_table.changePosition().has_value(); }

private:
    template <class Handler>
    void guarded(Handler&& handler);
    template <class Send>
    SendOutcome sendUnshown(Send&& send);
    void startTerminalServer();
    void startLoad(LoadTrigger trigger);
    void finishLoad();
    // True when a query was taken from the library.
    bool priceQueryStep();
    void drainResponses();
    void logResponse(std::string line);
    void log(std::string line, LogPriority priority = LogPriority::Info, std::vector<LogField> fields = {});
    void logQuerySummary(QueryLogBudget::Summary summary);

    Library& m_library;
    ShopDatabase& m_database;
    OperatorPrompt& m_prompt;
    ServiceView& m_view;
    catalogue::ProgressReporter& m_progress;
    std::filesystem::path m_programDir;

    catalogue::PriceTable m_table;
    ConnectedTerminals m_terminals;
    LanguageTexts m_language;
    FieldLabels m_labels;
    ConfigExchange m_config;
    std::string m_currency = "R$";
    bool m_startEnabled = true;
    bool m_answering = false;
    BackgroundLoad m_load;
    LoadTrigger m_loadTrigger = LoadTrigger::Startup;
    PatchResult m_patch;  // written by the load, read here once it has ended
    // Just after the database's midnight the table in service may be wrong (a promotion starts or ends,
    // nothing is committed): it is reloaded then by itself.
    std::optional<std::chrono::steady_clock::time_point> m_newDayReload;
    bool m_reloadAtNewDay = false;
    std::chrono::steady_clock::time_point m_loadStart{};
    std::optional<LoadTrigger> m_nextLoad;  // asked for while one ran: at most one more
    std::optional<LoadReport> m_lastLoad;
    ResponseLogBudget m_responseLog;
    QueryLogBudget m_queryLog;
    bool m_reporting = false;
};

// The general error report's text: a full stop is appended when the last byte sorts after ".".
[[nodiscard]] std::string GeneralErrorText(std::string message);
// Upper-case hexadecimal, zero-padded to at least width digits.
[[nodiscard]] std::string Hex(uint32_t value, int width);
// A code as the log shows it: control bytes as \xHH, so that a terminal cannot start a line or steer a console.
[[nodiscard]] std::string LogSafe(std::string_view code);

}  // namespace terminal
