#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <array>
#include <chrono>
#include <filesystem>
#include <list>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "front/service_front.h"
#include "terminal/language.h"
#include "terminal/service_view.h"

class QNetworkReply;

namespace catalogue {
class ProgressReporter;
}

namespace terminal {
class OperatorPrompt;
}

namespace front {

// Where a running service's console answers, and the token it asks for (empty: none).
struct ServiceAddress {
    QUrl base;  // http://127.0.0.1:7731/
    std::string token;
};

// Whether a service's console answers at that address within the time given: GET /healthz, which any
// answer at all (ok or not) proves. Runs an event loop of its own meanwhile.
[[nodiscard]] bool ServiceAnswers(const ServiceAddress& address, std::chrono::milliseconds within);

class AttachedService;

// The table in service, a page at a time over GET /api/prices: the pages at hand are kept (the most
// recently used ones, up to kPagesKept), a page not at hand is asked for once and shown when it arrives.
class AttachedPrices final : public PriceSource {
public:
    static constexpr int kPageRows = 200;
    static constexpr std::size_t kPagesKept = 64;

    explicit AttachedPrices(AttachedService& service) : m_service(service) {}

    [[nodiscard]] int rowCount() const override { return m_gridRows; }
    [[nodiscard]] std::string_view headerText(int column) const override;
    [[nodiscard]] std::optional<std::string_view> cell(int column, int row) const override;
    [[nodiscard]] bool loaded() const override { return m_loaded; }
    void visitPrices(const std::function<void(std::string_view)>& visit) const override;
    void find(std::string_view text, std::optional<std::size_t> after,
              std::function<void(std::optional<catalogue::FoundRow>)> found) override;

    // The table in service now has rows, the grid gridRows (as of generation); a new generation forgets
    // every page.
    void follow(int64_t rows, int64_t gridRows, int64_t generation, bool loaded);
    // Nothing kept holds any more (another run of the service numbers its tables from the start).
    void forget();
    [[nodiscard]] int64_t generation() const { return m_generation; }
    // Pages asked for and not arrived yet.
    [[nodiscard]] std::size_t pagesOnTheirWay() const { return m_asked.size(); }

private:
    using Row = std::array<std::string, 3>;
    void ask(int page) const;
    void arrived(int page, const QJsonObject& answer);

    AttachedService& m_service;
    int m_rows = 0;      // data rows
    int m_gridRows = 0;  // the grid's, empty ones after the data included
    int64_t m_generation = -1;
    bool m_loaded = false;
    std::array<std::string, 3> m_header{"BarCode", "Product", "Price"};
    mutable std::map<int, std::vector<Row>> m_pages;
    mutable std::list<int> m_recent;  // pages at hand, most recently used first
    mutable std::set<int> m_asked;
};

// A running service (pelnor-serverd) reached over its console's API: the state and every change come
// on the event stream (GET /api/events), the operator's actions go as requests. The core's rules run
// in the service; a refusal or a question comes back from it as the in-process core gives them.
// When the stream ends the front says so and reaches for the service again every kRetry.
class AttachedService final : public QObject, public ServiceFront {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kRetry{2000};
    // A request that gets no answer from the service ends after this long.
    static constexpr std::chrono::milliseconds kRequestTimeout{15000};
    // An event longer than this is not one of the service's: the stream is dropped and tried again.
    static constexpr qsizetype kMostEventBytes = 8 * 1024 * 1024;

    // view hears what the service reports; progress shows a load's progress; prompt shows refusals. The
    // language file is read from programDir, as the in-process window reads it.
    AttachedService(ServiceAddress address, terminal::ServiceView& view, catalogue::ProgressReporter& progress,
                    terminal::OperatorPrompt& prompt, std::filesystem::path programDir, QObject* parent = nullptr);
    ~AttachedService() override;

    void startUp() override;
    [[nodiscard]] std::string attachedTo() const override;
    [[nodiscard]] bool reachable() const override { return m_reachable; }
    void startServer() override;
    void reloadPrices() override;
    [[nodiscard]] bool loadRunning() const override { return m_loadRunning; }
    [[nodiscard]] std::optional<terminal::LoadReport> lastLoad() const override { return m_lastLoad; }
    void setCurrency(const std::string& currency) override;
    void selectRow(int row) override;
    [[nodiscard]] int32_t terminalAt(int row) const override;
    [[nodiscard]] int32_t selectedTerminal() const override { return m_selected; }
    [[nodiscard]] std::string terminalName(int32_t id) const override;
    [[nodiscard]] std::string terminalLabel(int32_t id) const override;
    [[nodiscard]] terminal::IndicatorState indicator(terminal::Indicator indicator) const override {
        return m_indicators[std::size_t(indicator)];
    }
    void request(terminal::RecordKind kind) override;
    terminal::SendOutcome send(const Record& record, const terminal::SendIntent& intent,
                               std::optional<int32_t> to) override;
    [[nodiscard]] PriceSource& prices() override { return m_prices; }
    [[nodiscard]] bool confirmClose() override { return true; }  // the service goes on without the window

    // A request of the API; done gets the status (0: no answer) and the body.
    using Done = std::function<void(int status, const QByteArray& body)>;
    void get(const QString& pathAndQuery, Done done);
    void post(const QString& path, const QJsonObject& body, Done done);

private:
    struct Terminal {
        std::string row;  // code page 1252
        int32_t id = -1;
        std::string name;
    };
    QNetworkRequest made(const QString& pathAndQuery) const;
    void watch(QNetworkReply* reply, Done done);
    QNetworkReply* posted(const QString& path, const QJsonObject& body);
    // Waits for the answer in an event loop of its own: a send's outcome decides the operator's next question.
    std::pair<int, QByteArray> postAndWait(const QString& path, const QJsonObject& body);
    void openStream();
    // why: the window's own reason for ending it; empty when the stream ended by itself.
    void streamEnded(const QString& why = {});
    void setReachable(bool reachable);
    void readStream();
    void handle(const QByteArray& event, const QJsonObject& data);
    void showPicture(const QJsonObject& data);
    void showTerminals(const QJsonObject& data);
    void showLoad(const QJsonObject& report);
    void showRecord(const QJsonObject& data);
    void showLog(const QString& line);
    void showRefusal(int status, const QByteArray& body);
    void sendCurrency();
    void hideProgress();
    [[nodiscard]] const Terminal* listed(int32_t id) const;

    ServiceAddress m_address;
    terminal::ServiceView& m_view;
    catalogue::ProgressReporter& m_progress;
    terminal::OperatorPrompt& m_prompt;
    std::filesystem::path m_programDir;
    terminal::LanguageTexts m_language;
    QNetworkAccessManager m_network;
    QPointer<QNetworkReply> m_stream;
    QByteArray m_streamBuffer;
    QTimer m_retry;
    bool m_reachable = true;  // until the first try says otherwise
    bool m_everReached = false;
    bool m_progressShown = false;

    std::vector<Terminal> m_terminals;
    int32_t m_selected = -1;
    std::string m_selectedRow;       // its row when last listed
    bool m_selectionChosen = false;  // by the operator, rather than the list taking its first row
    bool m_reloadAsked = false;      // by this window, and not ended yet
    bool m_loadRunning = false;
    std::optional<terminal::LoadReport> m_lastLoad;
    std::array<terminal::IndicatorState, terminal::kIndicatorCount> m_indicators{};
    std::optional<std::string> m_currency;        // the service's, once known
    std::optional<std::string> m_wantedCurrency;  // typed here, not sent yet
    bool m_currencyOnItsWay = false;
    // The run of the service last attached to, and the number of its last log line shown.
    QString m_serviceInstance;
    int64_t m_lastLineNumber = 0;
    AttachedPrices m_prices;
};

}  // namespace front
