#include "terminal/service.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>

#include "base/log_text.h"
#include "catalogue/price_query.h"
#include "common/cp1252.h"
#include "terminal/library.h"
#include "terminal/operator_prompt.h"
#include "terminal/service_view.h"
#include "terminal/shop_database.h"

namespace terminal {
namespace {

// Answers through bSendProdPrice with 101-byte buffers and a capacity of 100.
class LibrarySender final : public catalogue::AnswerSender {
public:
    explicit LibrarySender(Library& library) : m_library(library) {}
    void sendAnswer(int32_t terminalId, std::string_view description, std::string_view price) override {
        std::array<char, QX_ANSWER_TEXT + 1> descriptionBuffer{};
        std::array<char, QX_ANSWER_TEXT + 1> priceBuffer{};
        std::memcpy(descriptionBuffer.data(), description.data(), std::min<size_t>(description.size(), QX_ANSWER_TEXT));
        std::memcpy(priceBuffer.data(), price.data(), std::min<size_t>(price.size(), QX_ANSWER_TEXT));
        m_library.bSendProdPrice(terminalId, descriptionBuffer.data(), QX_ANSWER_TEXT, priceBuffer.data(),
                                 QX_ANSWER_TEXT);
    }

private:
    Library& m_library;
};

// Before the reason that the database layer gives.
const std::string kDatabaseOpenFailed = "Erro ao abrir a base de dados\rMotivo: ";

std::string Cp(std::string_view utf8) {
    return common::Utf8ToCp1252(utf8).value_or(std::string(utf8));
}

// Every record field's label, by its language key, as the language file captions its control.
FieldLabels LabelsFrom(const LanguageTexts& texts) {
    FieldLabels labels;
    ForEachRecord([&](const auto&, const auto& fields) {
        for (const auto& field : fields)
            labels[field.languageKey] = common::Cp1252ToUtf8(texts.captionOf(field.languageKey));
    });
    return labels;
}

}  // namespace

std::string GeneralErrorText(std::string message) {
    if (!message.empty() && static_cast<unsigned char>(message.back()) > static_cast<unsigned char>('.'))
        message += '.';
    return message;
}

std::string Hex(uint32_t value, int width) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%0*X", width, value);
    return buffer;
}

std::string LogSafe(std::string_view code) {
    return base::EscapeForLog(code, base::LogEncoding::Cp1252);
}

Service::Service(Library& library, ShopDatabase& database, OperatorPrompt& prompt, ServiceView& view,
                 catalogue::ProgressReporter& progress, std::filesystem::path programDir)
    : m_library(library),
      m_database(database),
      m_prompt(prompt),
      m_view(view),
      m_progress(progress),
      m_programDir(std::move(programDir)),
      m_labels(LabelsFrom(m_language)),
      m_config(library, m_terminals, prompt, view, m_language.alerts, m_labels) {}

Service::~Service() {
    if (m_load.running()) {
        m_load.askToStop();
        m_database.cancelLoad();
    }
    m_load.cancel();
}

template <class Handler>
void Service::guarded(Handler&& handler) {
    try {
        handler();
    } catch (const std::exception& error) {
        const std::string text = GeneralErrorText(error.what());
        // An error that repeats every tick would otherwise stack a new box every 10 ms while the
        // first one waits; the log keeps the repeats.
        if (m_reporting) {
            log(text, LogPriority::Error);
            return;
        }
        m_reporting = true;
        m_prompt.reportError(text);
        m_reporting = false;
    }
}

void Service::log(std::string line, LogPriority priority, std::vector<LogField> fields) {
    m_view.logEntryAppended(LogEntry{std::move(line), priority, std::move(fields)});
}

void Service::logQuerySummary(QueryLogBudget::Summary summary) {
    log(std::move(summary.text), LogPriority::Warning, {{"TERMINAL", std::to_string(summary.terminalId)}});
}

void Service::startUp() {
    guarded([&] {
        m_database.readStoredCredentials();
        try {
            m_database.open();
        } catch (const std::exception& error) {
            m_prompt.showError(kDatabaseOpenFailed + std::string(error.what()));
            m_view.quitRequested();
            return;
        }
        m_currency = LoadCurrency(m_programDir);
        m_view.currencyLoaded(m_currency);
        m_language = LoadLanguage(m_programDir, LoadLanguageFileName(m_programDir));
        m_labels = LabelsFrom(m_language);
        for (size_t column = 0; column < m_language.gridHeader.size(); ++column)
            m_table.setHeaderText(int(column), m_language.gridHeader[column]);
        m_view.languageLoaded(m_language);

        m_library.vInitialize();
        log("DLL Version: " + Hex(m_library.dll_version(), 8));
        startTerminalServer();
        m_view.terminalRefreshStarted();
        startLoad(LoadTrigger::Startup);
        m_terminals.clearSelection();
    });
    // Start-up stopped before its load: the empty table answers, as it would after a failed load.
    if (!m_load.running()) m_answering = true;
}

void Service::startLoad(LoadTrigger trigger) {
    m_loadTrigger = trigger;
    m_loadStart = std::chrono::steady_clock::now();
    m_patch = {};
    // The table in service is only read meanwhile: it changes on this thread, once the load has ended.
    m_load.start([&database = m_database, &current = m_table, &patch = m_patch,
                  patching = trigger == LoadTrigger::DatabaseEvent](catalogue::PriceTable& table,
                                                                    catalogue::ProgressReporter& progress) {
        if (patching) {
            patch = database.patchPriceTable(current, table, progress);
            if (patch.patched) return;
        }
        database.loadPriceTable(table, progress);
    });
    m_view.loadStarted(trigger);
}

// Between two ticks: the finished table goes into service in one step; a failed load leaves the previous
// one. The view redraws either way.
void Service::finishLoad() {
    auto outcome = m_load.poll(m_progress);
    if (!outcome) return;
    LoadReport report;
    report.trigger = m_loadTrigger;
    report.ok = outcome->table != nullptr;
    report.patched = report.ok && m_patch.patched;
    report.changedCodes = m_patch.changedCodes;
    if (report.ok) m_table.adopt(*outcome->table);
    outcome->table.reset();  // the previous rows
    if (outcome->error) {
        try {
            std::rethrow_exception(outcome->error);
        } catch (const std::exception& error) {
            report.failure = error.what();
        } catch (...) {
            report.failure = "unknown error";
        }
    }
    report.rows = int64_t(m_table.dataRows().size());
    report.finishedAt = std::chrono::system_clock::now();
    report.duration =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_loadStart);
    m_answering = true;
    m_lastLoad = report;
    m_view.priceTableChanged();
    m_view.loadFinished(report);

    const bool automatic = report.trigger == LoadTrigger::Timer || report.trigger == LoadTrigger::DatabaseEvent ||
                           report.trigger == LoadTrigger::Console || report.trigger == LoadTrigger::NewDay ||
                           report.trigger == LoadTrigger::EventsBack;
    if (!m_patch.patched && !m_patch.wholeLoadReason.empty())
        log("Change log: " + m_patch.wholeLoadReason + "; reading the whole price table", LogPriority::Info);
    if (!m_patch.warning.empty()) log("Change log: " + m_patch.warning, LogPriority::Warning);
    // A failed load leaves the table in service as it was: when its day is over, whatever started the load
    // that failed, the new day's reload is tried again in a while.
    if (const auto dayEnds = m_table.dayEnds(); report.ok && dayEnds)
        m_newDayReload = *dayEnds + kNewDayMargin;
    else if (!report.ok && dayEnds && *dayEnds <= std::chrono::steady_clock::now())
        m_newDayReload = std::chrono::steady_clock::now() + kNewDayRetry;
    // One line for every reload, whatever started it: what a reader of the journal looks for. The first
    // load's log stays as it always was.
    if (report.trigger != LoadTrigger::Startup) {
        const std::string why = std::string(" (") + LoadTriggerName(report.trigger) + ")";
        std::vector<LogField> fields{{"TRIGGER", LoadTriggerName(report.trigger)}};
        if (report.ok && report.patched) {
            fields.push_back({"ROWS", std::to_string(report.rows)});
            fields.push_back({"DURATION_MS", std::to_string(report.duration.count())});
            fields.push_back({"CHANGED_CODES", std::to_string(report.changedCodes)});
            log("Price table updated" + why + ": " + std::to_string(report.rows) + " rows in " +
                    std::to_string(report.duration.count()) +
                    " ms; codes changed: " + std::to_string(report.changedCodes),
                LogPriority::Notice, std::move(fields));
        } else if (report.ok) {
            fields.push_back({"ROWS", std::to_string(report.rows)});
            fields.push_back({"DURATION_MS", std::to_string(report.duration.count())});
            log("Price table reloaded" + why + ": " + std::to_string(report.rows) + " rows in " +
                    std::to_string(report.duration.count()) + " ms",
                LogPriority::Notice, std::move(fields));
        } else {
            log("Price table reload" + why + " failed: " + report.failure, LogPriority::Error, std::move(fields));
        }
    }
    if (m_nextLoad) {
        const LoadTrigger next = *m_nextLoad;
        m_nextLoad.reset();
        startLoad(next);
    }
    // An operator's or a signal's reload that failed is reported as it always was; an automatic one is
    // logged only, so a database that is away does not stack a box per interval.
    if (outcome->error && !automatic) std::rethrow_exception(outcome->error);
}

void Service::waitForLoad() {
    m_load.wait();
    guarded([&] { finishLoad(); });
}

void Service::startTerminalServer() {
    // A 32-bit result, not a bool: any non-zero value means started.
    if (m_library.tc_startserver() != 0) {
        log(m_language.alerts.serverstartok, LogPriority::Notice);
        m_startEnabled = false;
        m_view.startEnabledChanged(false);
    } else {
        // The reason (the port held by another program, say) follows the alert text on a line of its own.
        std::array<char, 512> buffer{};
        m_library.tc_lasterror(buffer.data(), int32_t(buffer.size()));
        const std::string reason(buffer.data(), strnlen(buffer.data(), buffer.size()));
        log(m_language.alerts.serverstarfail, LogPriority::Error);
        if (!reason.empty()) log(LogSafe(reason), LogPriority::Error);
        m_prompt.showMessage(reason.empty() ? m_language.alerts.serverstarfail
                                            : m_language.alerts.serverstarfail + "\r" + reason);
    }
}

void Service::startServer() {
    guarded([&] { startTerminalServer(); });
}

void Service::tick() {
    guarded([&] {
        if (m_load.running()) finishLoad();
        if (m_reloadAtNewDay && m_newDayReload && std::chrono::steady_clock::now() >= *m_newDayReload) {
            m_newDayReload.reset();
            requestReload(LoadTrigger::NewDay);
        }
    });
    answerWaitingQueries();
    guarded([&] {
        m_config.receiveRecords();
        drainResponses();
        for (std::string& line : m_config.endUnansweredWaits(std::chrono::steady_clock::now()))
            log(std::move(line), LogPriority::Warning);
        // A terminal that went quiet after its flood still gets its summary line.
        for (auto& summary : m_queryLog.closeEnded(std::chrono::steady_clock::now()))
            logQuerySummary(std::move(summary));
    });
}

void Service::answerWaitingQueries() {
    guarded([&] {
        if (!m_answering) return;
        const auto deadline = std::chrono::steady_clock::now() + kAnswerTimePerWakeUp;
        for (int answered = 0; answered < kAnswersPerWakeUp; ++answered) {
            if (!priceQueryStep() || std::chrono::steady_clock::now() >= deadline) break;
        }
    });
}

bool Service::priceQueryStep() {
    int32_t terminalId = 0;
    int32_t unused = 0;
    char* block = nullptr;
    int32_t length = 0;
    if (!IsTrue(m_library.bReceiveBarcode(&terminalId, &unused, &block, &length))) return false;
    std::array<char, QX_QUERY_BLOCK> copy{};
    if (block != nullptr) std::memcpy(copy.data(), block, copy.size());
    if (length <= 0) return true;  // an empty code gets no answer
    const std::string_view code(copy.data() + 1, strnlen(copy.data() + 1, QX_QUERY_BLOCK - 1));
    LibrarySender sender(m_library);
    const bool found = catalogue::AnswerPriceQuery(m_table, terminalId, code, length, m_currency, sender);
    m_view.queryAnswered(terminalId, code, found);
    QueryLogBudget::Take budget = m_queryLog.take(terminalId, std::chrono::steady_clock::now());
    if (budget.summary) logQuerySummary(std::move(*budget.summary));
    if (budget.logLine) {
        std::string safeCode = LogSafe(code);
        std::string line = "#";
        line += safeCode;  // appended, not "#" + text: GCC 12 warns falsely on that form
        log(std::move(line), LogPriority::Info,
            {{"TERMINAL", std::to_string(terminalId)},
             {"CODE", std::move(safeCode)},
             {"RESULT", found ? "found" : "not-found"}});
    }
    return true;
}

void Service::drainResponses() {
    int32_t terminalId = 0;
    int32_t code = 0;
    // Bounded: terminals can send responses as fast as they like; the rest waits for the next tick.
    for (int taken = 0; taken < kResponsesPerTick && IsTrue(m_library.GetResponseCtr(&terminalId, &code)); ++taken) {
        if (code == 0) continue;
        if (code == QX_RESP_STATUS) {
            int32_t status = 0;
            if (IsTrue(m_library.GetResponseCtr(&terminalId, &status))) {
                logResponse("Response: " + Hex(uint32_t(code), 4) + "/" + Hex(uint32_t(status), 2));
                m_view.responseReceived(terminalId, code, status);
                continue;
            }
            logResponse("Response: " + Hex(uint32_t(code), 4));
            break;
        }
        m_config.acknowledge(code);
        logResponse("Response: " + Hex(uint32_t(code), 4));
        m_view.responseReceived(terminalId, code, 0);
    }
    logResponse({});
}

// An empty line only closes a window that has ended.
void Service::logResponse(std::string line) {
    for (std::string& logged : m_responseLog.take(std::move(line), std::chrono::steady_clock::now()))
        log(std::move(logged));
}

void Service::setCurrency(std::string currency) {
    if (currency == m_currency) return;
    m_currency = std::move(currency);
    m_view.currencyLoaded(m_currency);
}

void Service::refreshTerminals() {
    guarded([&] {
        const int32_t before = m_terminals.selected();
        const bool chosen = m_terminals.chosenByOperator();
        const std::string beforeRow =
            m_terminals.selectedRow() >= 0 ? m_terminals.rows()[size_t(m_terminals.selectedRow())] : std::string();
        m_terminals.refresh(m_library);
        // The selection moves only when its terminal left: said when the operator had chosen it, so that
        // nobody sends to the next one unaware (a list nobody looks at, as the headless service's, says nothing).
        if (chosen && before != ConnectedTerminals::kNone && m_terminals.selected() != before) {
            log(ConnectedTerminals::SelectionLeftLine(before, beforeRow,
                                                      m_terminals.selected() == ConnectedTerminals::kNone
                                                          ? std::string()
                                                          : m_terminals.rows()[size_t(m_terminals.selectedRow())]),
                LogPriority::Warning);
        }
        m_view.terminalsRefreshed(m_terminals.rows(), m_terminals.selectedRow());
    });
}

void Service::selectRow(int row) {
    guarded([&] { m_terminals.select(row); });
}

void Service::reloadPrices() {
    requestReload(LoadTrigger::Operator);
}

void Service::requestReload(LoadTrigger trigger) {
    guarded([&] {
        // A whole reload that waits is not turned into a patch by a change announced meanwhile.
        if (m_load.running()) {
            if (!(trigger == LoadTrigger::DatabaseEvent && m_nextLoad && *m_nextLoad != LoadTrigger::DatabaseEvent))
                m_nextLoad = trigger;
        } else
            startLoad(trigger);
    });
}

bool Service::confirmClose() {
    return m_prompt.confirm(
        Cp("Fechar este programa encerrar\u00E1 a comunica\u00E7\u00E3o com o Terminal de Consulta.\r" +
           std::string(32, ' ') + "Confirma esta opera\u00E7\u00E3o?"));
}

void Service::requestNetworkConfig() {
    guarded([&] { m_config.requestConfig(); });
}
SendOutcome Service::sendNetworkConfig(const NetworkFields& fields, const SendIntent& intent) {
    SendOutcome outcome;
    guarded([&] { outcome = m_config.sendConfig(fields, intent); });
    return outcome;
}
void Service::requestUpdateConfig() {
    guarded([&] { m_config.requestUpdConfig(); });
}
SendOutcome Service::sendUpdateConfig(const UpdateFields& fields, const SendIntent& intent) {
    SendOutcome outcome;
    guarded([&] { outcome = m_config.sendUpdConfig(fields, intent); });
    return outcome;
}
void Service::requestParameters() {
    guarded([&] { m_config.requestParam(); });
}
SendOutcome Service::sendParameters(const ParamFields& fields, const SendIntent& intent) {
    SendOutcome outcome;
    guarded([&] { outcome = m_config.sendParam(fields, intent); });
    return outcome;
}

std::optional<std::string> Service::requestConfigOf(int32_t tcid) {
    std::optional<std::string> refused;
    guarded([&] { refused = m_config.requestConfig(tcid); });
    return refused;
}
std::optional<std::string> Service::requestUpdConfigOf(int32_t tcid) {
    std::optional<std::string> refused;
    guarded([&] { refused = m_config.requestUpdConfig(tcid); });
    return refused;
}
std::optional<std::string> Service::requestParamOf(int32_t tcid) {
    std::optional<std::string> refused;
    guarded([&] { refused = m_config.requestParam(tcid); });
    return refused;
}

// The console shows these failures to whoever sent: no box on the service's screen. A field's refusal
// is UTF-8 already (it may name a character the code page cannot hold); other errors are code page 1252.
template <class Send>
SendOutcome Service::sendUnshown(Send&& send) {
    try {
        return send();
    } catch (const std::exception& error) {
        return SendOutcome{SendOutcome::Result::Refused, common::Cp1252ToUtf8(GeneralErrorText(error.what())),
                           std::nullopt};
    }
}

SendOutcome Service::sendConfigTo(int32_t tcid, const NetworkFields& fields, const SendIntent& intent) {
    return sendUnshown([&] { return m_config.sendConfig(tcid, fields, intent); });
}

SendOutcome Service::sendUpdConfigTo(int32_t tcid, const UpdateFields& fields, const SendIntent& intent) {
    return sendUnshown([&] { return m_config.sendUpdConfig(tcid, fields, intent); });
}

SendOutcome Service::sendParamTo(int32_t tcid, const ParamFields& fields, const SendIntent& intent) {
    return sendUnshown([&] { return m_config.sendParam(tcid, fields, intent); });
}

std::string Service::terminalName(int32_t tcid) {
    try {
        return m_library.terminalName(tcid);
    } catch (const std::exception&) {
        return {};  // a name is only shown; the list goes on without it
    }
}

}  // namespace terminal
