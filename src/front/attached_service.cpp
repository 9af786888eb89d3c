/*
 * The window's front when it is attached to a separate service over HTTP. A server-sent event
 * stream drives the view: a "state" snapshot on attach, then single events that update indicators,
 * terminals, the log, currency, load progress and the price table. The price table is read lazily
 * page by page, and the retry timer reopens the stream after it ends. Operator actions are posted.
 * Most answers come back asynchronously, but send() waits for its answer. A token, when set, goes
 * with every request.
 */
#include "front/attached_service.h"

#include <QDateTime>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrlQuery>
#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>

#include "catalogue/progress_reporter.h"
#include "common/cp1252.h"
#include "status/console_input.h"
#include "terminal/connected_terminals.h"
#include "terminal/operator_prompt.h"
#include "terminal/service.h"

namespace front {
namespace {

// Texts of the API are UTF-8; the window's are code page 1252, as the core's.
std::string Cp1252(const QJsonValue& value) {
    // Characters without a 1252 form are lost in the conversion.
    return common::Utf8ToCp1252Lossy(value.toString().toStdString());
}

QString ErrorText(const QByteArray& body) {
    // A body that is not JSON, or has no "error" field, gives an empty text.
    return QJsonDocument::fromJson(body).object().value(QStringLiteral("error")).toString();
}

std::optional<terminal::LoadTrigger> TriggerNamed(const QJsonValue& name) {
    return terminal::LoadTriggerNamed(name.toString().toStdString());
}

terminal::IndicatorState StateNamed(const QJsonValue& name) {
    return terminal::IndicatorStateNamed(name.toString().toStdString());
}

terminal::LoadReport ReportOf(const QJsonObject& json) {
    terminal::LoadReport report;
    report.ok = json.value(QStringLiteral("ok")).toBool();
    // An unknown or missing trigger name falls back to Startup.
    report.trigger = TriggerNamed(json.value(QStringLiteral("trigger"))).value_or(terminal::LoadTrigger::Startup);
    report.rows = json.value(QStringLiteral("rows")).toInteger();
    const QDateTime finished =
        QDateTime::fromString(json.value(QStringLiteral("finishedAt")).toString(), Qt::ISODateWithMs);
    report.finishedAt = std::chrono::system_clock::time_point(std::chrono::milliseconds(finished.toMSecsSinceEpoch()));
    report.duration =
        std::chrono::milliseconds(std::llround(json.value(QStringLiteral("durationSeconds")).toDouble() * 1000.0));
    report.failure = Cp1252(json.value(QStringLiteral("failure")));
    return report;
}

// A record's fields from the API, by the record's table; the terminal that sent it as sentBy.
template <class Fields, std::size_t N>
Fields RecordOf(const QJsonObject& json, const terminal::RecordField<Fields> (&table)[N], int32_t sentBy) {
    // Starts from a value-initialized Fields, and sentBy is then set to the sending terminal.
    Fields fields{};
    (void)status::FieldsFromJson(json, table, fields);
    fields.sentBy = sentBy;
    return fields;
}

}  // namespace

bool ServiceAnswers(const ServiceAddress& address, std::chrono::milliseconds within) {
    QNetworkAccessManager network;
    QNetworkRequest request(address.base.resolved(QUrl(QStringLiteral("healthz"))));
    request.setTransferTimeout(int(within.count()));
    QNetworkReply* reply = network.get(request);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // Blocks in a local event loop until the reply finishes or the transfer timeout aborts it.
    loop.exec();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // A certificate this machine does not trust is still the service: attached, the window says why it
    // cannot go on rather than start a second server beside it.
    const bool tls = reply->error() == QNetworkReply::SslHandshakeFailedError;
    reply->deleteLater();
    // Any HTTP status, even 404 or 500, means something answers at the address; 0 means no HTTP
    // answer came.
    return status != 0 || tls;
}

// ---- the price table, page by page ----

std::string_view AttachedPrices::headerText(int column) const {
    return m_header.at(std::size_t(column));
}

std::optional<std::string_view> AttachedPrices::cell(int column, int row) const {
    if (row < 0 || column < 0 || column > 2) return std::nullopt;
    // Rows from m_rows up to the grid's row count are blank, not pending.
    if (row >= m_rows) return std::string_view();  // the grid's empty rows after the data
    const int page = row / kPageRows;
    const auto found = m_pages.find(page);
    if (found == m_pages.end()) {
        // A page not at hand is asked for, and the cell reads as pending until rowsArrived()
        // reports it.
        ask(page);
        return std::nullopt;
    }
    // m_recent is ordered by use, most recent first, so a page read now is evicted last.
    if (m_recent.front() != page) {
        m_recent.remove(page);
        m_recent.push_front(page);
    }
    const std::size_t index = std::size_t(row - page * kPageRows);
    // A page that came back shorter than kPageRows leaves its later rows pending.
    if (index >= found->second.size()) return std::nullopt;
    return std::string_view(found->second[index][std::size_t(column)]);
}

void AttachedPrices::visitPrices(const std::function<void(std::string_view)>& visit) const {
    // Only the pages held now are visited, and only their third column, which holds the price.
    for (const auto& [page, rows] : m_pages)
        for (const Row& row : rows) visit(row[2]);
}

void AttachedPrices::find(std::string_view text, std::optional<std::size_t> after,
                          std::function<void(std::optional<catalogue::FoundRow>)> found) {
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("text"),
                       QString::fromUtf8(QUrl::toPercentEncoding(QString::fromStdString(common::Cp1252ToUtf8(text)))));
    if (after) query.addQueryItem(QStringLiteral("after"), QString::number(*after));
    m_service.get(
        QStringLiteral("api/prices/find?") + query.toString(QUrl::FullyEncoded),
        [found = std::move(found)](int status, const QByteArray& body) {
            const QJsonObject answer = QJsonDocument::fromJson(body).object();
            const QJsonValue row = answer.value(QStringLiteral("row"));
            // Any status other than 200, or an answer without a numeric row, reports that nothing
            // was found.
            if (status != 200 || !row.isDouble()) return found(std::nullopt);
            found(catalogue::FoundRow{std::size_t(row.toInteger()), answer.value(QStringLiteral("inCode")).toBool()});
        });
}

void AttachedPrices::forget() {
    // The generation -1 makes answers already on their way mismatch and be dropped, and the next
    // follow() with another generation clears the pages again.
    m_generation = -1;
    m_pages.clear();
    m_recent.clear();
    m_asked.clear();
}

void AttachedPrices::follow(int64_t rows, int64_t gridRows, int64_t generation, bool loaded) {
    m_rows = int(std::clamp<int64_t>(rows, 0, INT32_MAX));
    // The grid never has fewer rows than the data: rows 120 with gridRows 100 gives 120.
    m_gridRows = int(std::clamp<int64_t>(gridRows, m_rows, INT32_MAX));
    m_loaded = loaded;
    // The same generation keeps the pages held, so only the counts change.
    if (generation == m_generation) return;
    m_generation = generation;
    m_pages.clear();
    m_recent.clear();
    m_asked.clear();  // answers of the old generation are dropped as they come
}

void AttachedPrices::ask(int page) const {
    // A page already asked for and not yet answered is not asked again.
    if (!m_asked.insert(page).second) return;
    const int64_t generation = m_generation;
    // Reading a cell is const for the model; a page asked for changes only what is kept at hand.
    auto* self = const_cast<AttachedPrices*>(this);
    // The offset is computed in qint64 so a large page number does not overflow int.
    m_service.get(QStringLiteral("api/prices?offset=%1&limit=%2").arg(qint64(page) * kPageRows).arg(kPageRows),
                  [self, page, generation](int status, const QByteArray& body) {
                      // When the generation changed meanwhile, follow() already cleared m_asked,
                      // so the answer is simply dropped.
                      if (generation != self->m_generation) return;
                      self->m_asked.erase(page);
                      // A failed answer only removes the page from m_asked, so the next read of
                      // one of its cells asks again.
                      if (status == 200) self->arrived(page, QJsonDocument::fromJson(body).object());
                  });
}

void AttachedPrices::arrived(int page, const QJsonObject& answer) {
    // A page of a newer table than this front knows of: the event that says so is on its way.
    if (answer.value(QStringLiteral("generation")).toInteger() != m_generation) return;
    const QJsonArray header = answer.value(QStringLiteral("header")).toArray();
    bool headerChanged = false;
    // At most three header columns are taken. headerChanged lets the view redraw the header only
    // when a caption changed.
    for (qsizetype column = 0; column < std::min<qsizetype>(header.size(), 3); ++column) {
        std::string text = Cp1252(header.at(column));
        headerChanged = headerChanged || text != m_header[std::size_t(column)];
        m_header[std::size_t(column)] = std::move(text);
    }
    std::vector<Row> rows;
    for (const QJsonValue& item : answer.value(QStringLiteral("items")).toArray()) {
        const QJsonArray cells = item.toArray();
        // Each item is expected to hold three cells, taken as code, description and price in the
        // grid's column order.
        rows.push_back({Cp1252(cells.at(0)), Cp1252(cells.at(1)), Cp1252(cells.at(2))});
    }
    m_pages[page] = std::move(rows);
    m_recent.push_front(page);
    // Pages beyond kPagesKept are dropped from the least recently used end.
    while (m_recent.size() > kPagesKept) {
        m_pages.erase(m_recent.back());
        m_recent.pop_back();
    }
    // The row range is inclusive: page 2 with 100 rows a page reports rows 200 to 299.
    rowsArrived(page * kPageRows, page * kPageRows + kPageRows - 1, headerChanged);
}

// ---- the service ----

AttachedService::AttachedService(ServiceAddress address, terminal::ServiceView& view,
                                 catalogue::ProgressReporter& progress, terminal::OperatorPrompt& prompt,
                                 std::filesystem::path programDir, QObject* parent)
    : QObject(parent),
      m_address(std::move(address)),
      m_view(view),
      m_progress(progress),
      m_prompt(prompt),
      m_programDir(std::move(programDir)),
      m_prices(*this) {
    // Single-shot: each end of the stream starts it once, and openStream() then waits for the next
    // result.
    m_retry.setSingleShot(true);
    m_retry.setInterval(kRetry);
    connect(&m_retry, &QTimer::timeout, this, [this] { openStream(); });
}

AttachedService::~AttachedService() {
    // Whatever is still on its way is dropped unheard: its answer would reach a front that is going.
    m_retry.stop();
    for (QNetworkReply* reply : m_network.findChildren<QNetworkReply*>()) {
        // Disconnected first, because abort() emits finished at once, which would run the
        // callbacks against this object while it is going away.
        reply->disconnect(this);
        reply->abort();
    }
}

std::string AttachedService::attachedTo() const {
    return m_address.base.toString(QUrl::RemoveUserInfo).toStdString();
}

void AttachedService::startUp() {
    // The captions are the window's: read where the in-process window reads them.
    m_language = terminal::LoadLanguage(m_programDir, terminal::LoadLanguageFileName(m_programDir));
    m_view.languageLoaded(m_language);
    openStream();
}

QNetworkRequest AttachedService::made(const QString& pathAndQuery) const {
    // The relative path is resolved against the service's base address; StrictMode refuses a
    // malformed path instead of correcting it.
    QNetworkRequest request(m_address.base.resolved(QUrl(pathAndQuery, QUrl::StrictMode)));
    if (!m_address.token.empty())
        request.setRawHeader("Authorization", "Bearer " + QByteArray::fromStdString(m_address.token));
    request.setTransferTimeout(int(kRequestTimeout.count()));
    return request;
}

void AttachedService::watch(QNetworkReply* reply, Done done) {
    connect(reply, &QNetworkReply::finished, this, [reply, done = std::move(done)] {
        // Deletion is deferred to the event loop, so reading the reply below is still possible.
        reply->deleteLater();
        done(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll());
    });
}

void AttachedService::get(const QString& pathAndQuery, Done done) {
    watch(m_network.get(made(pathAndQuery)), std::move(done));
}

QNetworkReply* AttachedService::posted(const QString& path, const QJsonObject& body) {
    QNetworkRequest request = made(path);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    return m_network.post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
}

void AttachedService::post(const QString& path, const QJsonObject& body, Done done) {
    watch(posted(path, body), std::move(done));
}

std::pair<int, QByteArray> AttachedService::postAndWait(const QString& path, const QJsonObject& body) {
    QNetworkReply* reply = posted(path, body);
    QEventLoop loop;
    connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // The operator's clicks wait meanwhile: a second send must not start inside the first.
    if (!reply->isFinished()) loop.exec(QEventLoop::ExcludeUserInputEvents);
    // Unfinished after the loop means the loop was quit from elsewhere, not by this reply.
    if (!reply->isFinished()) {
        // The loop ended for the program's end: the answer is nobody's any more.
        reply->disconnect();
        reply->abort();
        reply->deleteLater();
        return {0, {}};
    }
    reply->deleteLater();
    // Status 0 means no HTTP answer came, as in the callbacks.
    return {reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll()};
}

// ---- the event stream ----

void AttachedService::openStream() {
    // At most one stream at a time; the retry timer and startUp() may both call this.
    if (m_stream) return;
    QNetworkRequest request = made(QStringLiteral("api/events"));
    request.setRawHeader("Accept", "text/event-stream");
    // The service writes at least every 15 s; silence for longer means it is gone.
    request.setTransferTimeout(45000);
    // Cleared so that part of an event from the previous stream is not joined to the new one.
    m_streamBuffer.clear();
    m_stream = m_network.get(request);
    connect(m_stream, &QNetworkReply::readyRead, this, [this] { readStream(); });
    connect(m_stream, &QNetworkReply::finished, this, [this] { streamEnded(); });
}

void AttachedService::streamEnded(const QString& givenReason) {
    QNetworkReply* ended = m_stream;
    m_stream = nullptr;
    if (ended != nullptr) {
        // Disconnected before abort(), which emits finished again and would otherwise re-enter
        // this method.
        ended->disconnect(this);
        ended->abort();
        const int status = ended->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // An explicit reason wins. Without an HTTP status the network error text is used,
        // otherwise the status, such as "HTTP 503".
        QString why = !givenReason.isEmpty() ? givenReason
                      : status == 0          ? ended->errorString()
                                             : QStringLiteral("HTTP %1").arg(status);
        if (status == 401)
            why += m_address.token.empty() ? QStringLiteral(
                                                 ": the service asks for a token, and pelnor.ini [STATUS] "
                                                 "Token is not set or cannot be read here")
                                           : QStringLiteral(": the service refused pelnor.ini [STATUS] Token");
        ended->deleteLater();
        // Only the first failure, or the end of a stream that was working, is logged; each retry
        // that fails again while unreachable adds no line.
        if (m_reachable || !m_everReached)
            showLog(QStringLiteral("The service at %1 does not answer (%2); trying again every %3 s")
                        .arg(QString::fromStdString(attachedTo()), why)
                        .arg(kRetry.count() / 1000));
    }
    // After the first call, later failures are logged only if the service had been reachable in
    // between.
    m_everReached = true;
    setReachable(false);
    // Called also when no stream was open, and each call schedules one more attempt after kRetry.
    m_retry.start();
}

void AttachedService::setReachable(bool reachable) {
    // The view hears only changes, so repeated "state" events do not repeat the notice.
    if (reachable == m_reachable) return;
    m_reachable = reachable;
    m_view.serviceReachableChanged(reachable);
}

void AttachedService::readStream() {
    if (!m_stream) return;
    // Bodies with another status are not events; finished reports them through streamEnded().
    if (m_stream->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200) return;
    m_streamBuffer += m_stream->readAll();
    // A buffer over the limit with no complete event in it ends the stream rather than growing
    // without bound.
    if (m_streamBuffer.size() > kMostEventBytes && !m_streamBuffer.contains("\n\n")) {
        streamEnded(QStringLiteral("an event of more than %1 MiB").arg(kMostEventBytes / (1024 * 1024)));
        return;
    }
    // Events end with a blank line; lines are "event: name", "data: json", or ": comment".
    for (qsizetype end = m_streamBuffer.indexOf("\n\n"); end >= 0; end = m_streamBuffer.indexOf("\n\n")) {
        const QByteArray block = m_streamBuffer.left(end);
        // The block and its blank line are removed before handling, so an event handled here is
        // never handled again.
        m_streamBuffer.remove(0, end + 2);
        QByteArray event = "message";
        QByteArray data;
        for (const QByteArray& line : block.split('\n')) {
            if (line.startsWith("event:")) event = line.mid(6).trimmed();
            // Several data lines are joined without separators. The event name defaults to
            // "message", which no branch of handle() takes.
            if (line.startsWith("data:")) data += line.mid(5).trimmed();
        }
        // An event without data, such as a keep-alive comment, is skipped.
        if (!data.isEmpty()) handle(event, QJsonDocument::fromJson(data).object());
    }
}

void AttachedService::handle(const QByteArray& event, const QJsonObject& data) {
    if (event == "state") {
        setReachable(true);
        showPicture(data);
    } else if (event == "log") {
        // Kept so the log replay of the next "state" event skips lines already shown.
        m_lastLineNumber = data.value(QStringLiteral("number")).toInteger();
        showLog(data.value(QStringLiteral("line")).toString());
    } else if (event == "terminals") {
        showTerminals(data);
    } else if (event == "indicator") {
        const int indicator = data.value(QStringLiteral("indicator")).toInt(-1);
        // An indicator number outside the known range is ignored.
        if (indicator < 0 || indicator >= int(terminal::kIndicatorCount)) return;
        m_indicators[std::size_t(indicator)] = StateNamed(data.value(QStringLiteral("state")));
        m_view.indicatorChanged(terminal::Indicator(indicator), m_indicators[std::size_t(indicator)]);
    } else if (event == "record") {
        showRecord(data);
    } else if (event == "listening") {
        m_view.startEnabledChanged(!data.value(QStringLiteral("listening")).toBool());
    } else if (event == "currency") {
        m_currency = Cp1252(data.value(QStringLiteral("currency")));
        // While the operator's own change is on its way, the field is the operator's.
        if (!m_currencyOnItsWay && !m_wantedCurrency) m_view.currencyLoaded(*m_currency);
    } else if (event == "loadStarted") {
        m_loadRunning = true;
        m_view.loadStarted(
            TriggerNamed(data.value(QStringLiteral("trigger"))).value_or(terminal::LoadTrigger::Operator));
    } else if (event == "progress") {
        if (!m_progressShown) {
            // The progress display is shown on the first progress event and stays shown until
            // hideProgress().
            m_progressShown = true;
            m_progress.show();
        }
        m_progress.setMaximum(data.value(QStringLiteral("maximum")).toInteger());
        m_progress.setPosition(data.value(QStringLiteral("position")).toInteger());
    } else if (event == "prices") {
        // The same generation keeps the pages at hand; a new one drops them, and the view reloads
        // the cells it shows.
        m_prices.follow(
            data.value(QStringLiteral("rows")).toInteger(), data.value(QStringLiteral("gridRows")).toInteger(),
            data.value(QStringLiteral("generation")).toInteger(), data.value(QStringLiteral("loaded")).toBool());
        m_view.priceTableChanged();
    } else if (event == "loadFinished") {
        showLoad(data);
    }
}

// Takes the full snapshot the service sends when the stream opens, replacing everything the front
// showed.
void AttachedService::showPicture(const QJsonObject& data) {
    const QString instance = data.value(QStringLiteral("instance")).toString();
    // Another run of the service counts its tables from the start again: nothing kept is of it.
    if (instance != m_serviceInstance) m_prices.forget();
    showTerminals(data);
    m_view.startEnabledChanged(!data.value(QStringLiteral("listening")).toBool());
    const QJsonArray indicators = data.value(QStringLiteral("indicators")).toArray();
    for (qsizetype i = 0; i < std::min<qsizetype>(indicators.size(), terminal::kIndicatorCount); ++i) {
        m_indicators[std::size_t(i)] = StateNamed(indicators.at(i));
        m_view.indicatorChanged(terminal::Indicator(i), m_indicators[std::size_t(i)]);
    }
    m_currency = Cp1252(data.value(QStringLiteral("currency")));
    m_view.currencyLoaded(*m_currency);
    const QJsonObject prices = data.value(QStringLiteral("prices")).toObject();
    m_prices.follow(
        prices.value(QStringLiteral("rows")).toInteger(), prices.value(QStringLiteral("gridRows")).toInteger(),
        prices.value(QStringLiteral("generation")).toInteger(), prices.value(QStringLiteral("loaded")).toBool());
    m_view.priceTableChanged();
    m_loadRunning = data.value(QStringLiteral("loadRunning")).toBool();
    if (m_loadRunning)
        m_view.loadStarted(terminal::LoadTrigger::Operator);
    else
        hideProgress();  // a load that ended during a break
    const QJsonValue last = data.value(QStringLiteral("lastLoad"));
    if (last.isObject()) {
        m_lastLoad = ReportOf(last.toObject());
        // While a load runs, its report comes with loadFinished instead.
        if (!m_loadRunning) m_view.loadFinished(*m_lastLoad);
    }
    showLog(QStringLiteral("Attached to the service at %1").arg(QString::fromStdString(attachedTo())));
    // Attached again to the same run of the service: the lines shown before the break are not shown twice.
    const QJsonArray tail = data.value(QStringLiteral("log")).toArray();
    const int64_t count = data.value(QStringLiteral("logCount")).toInteger();
    // The tail holds the last lines of logCount. For count 120 with 20 lines in the tail, the
    // lines are numbered 101 to 120; with m_lastLineNumber 110 only 111 to 120 are shown.
    const int64_t firstNumber = count - tail.size() + 1;
    for (qsizetype i = 0; i < tail.size(); ++i)
        if (instance != m_serviceInstance || firstNumber + i > m_lastLineNumber) showLog(tail.at(i).toString());
    // Updated only after the loop, which compares each line against the previous instance.
    m_serviceInstance = instance;
    m_lastLineNumber = count;
}

void AttachedService::showTerminals(const QJsonObject& data) {
    m_terminals.clear();
    std::vector<int32_t> ids;
    std::vector<std::string> rows;
    for (const QJsonValue& value : data.value(QStringLiteral("terminals")).toArray()) {
        const QJsonObject terminal = value.toObject();
        // A terminal without an id is listed with -1.
        Terminal listed{Cp1252(terminal.value(QStringLiteral("row"))), terminal.value(QStringLiteral("id")).toInt(-1),
                        Cp1252(terminal.value(QStringLiteral("name")))};
        rows.push_back(listed.row);
        ids.push_back(listed.id);
        m_terminals.push_back(std::move(listed));
    }
    // The list's selection is this window's own, kept by the core's rule, and its move said as the core
    // says it when the operator had chosen the terminal that left.
    const int32_t before = m_selected;
    // m_terminals is already the new list, so a terminal that left is not found and the row saved
    // from the previous refresh is used.
    const Terminal* was = listed(before);
    const std::string beforeRow = was ? was->row : m_selectedRow;
    const auto selection = terminal::ConnectedTerminals::SelectionAfterRefresh(ids, m_selected);
    if (m_selectionChosen && before >= 0 && selection.id != before)
        showLog(QString::fromStdString(common::Cp1252ToUtf8(terminal::ConnectedTerminals::SelectionLeftLine(
            before, beforeRow, selection.row >= 0 ? rows[std::size_t(selection.row)] : std::string()))));
    // When the selection was not kept, the next move is no longer the operator's choice and is not
    // logged.
    if (!selection.kept) m_selectionChosen = false;
    m_selected = selection.id;
    m_selectedRow = selection.row >= 0 ? rows[std::size_t(selection.row)] : std::string();
    m_view.terminalsRefreshed(rows, selection.row);
}

void AttachedService::showLoad(const QJsonObject& report) {
    m_loadRunning = false;
    m_lastLoad = ReportOf(report);
    hideProgress();
    m_view.loadFinished(*m_lastLoad);
    // As in process: the operator's reload that failed is reported; the service's own are logged only.
    if (std::exchange(m_reloadAsked, false) && !m_lastLoad->ok)
        m_prompt.reportError(terminal::GeneralErrorText(m_lastLoad->failure));
}

void AttachedService::hideProgress() {
    if (!m_progressShown) return;
    m_progressShown = false;
    m_progress.hide();
}

void AttachedService::showRecord(const QJsonObject& data) {
    const int32_t from = data.value(QStringLiteral("terminal")).toInt(-1);
    const auto kind = terminal::RecordKindNamed(data.value(QStringLiteral("record")).toString().toStdString());
    const QJsonObject fields = data.value(QStringLiteral("fields")).toObject();
    // An unknown record kind is ignored.
    if (!kind) return;
    // Every record received fills the window's fields, as the core in process shows them.
    switch (*kind) {
        case terminal::RecordKind::Network:
            m_view.networkConfigShown(RecordOf(fields, terminal::kConfigFields, from));
            break;
        case terminal::RecordKind::Update:
            m_view.updateConfigShown(RecordOf(fields, terminal::kUpdConfigFields, from));
            break;
        case terminal::RecordKind::Parameters:
            m_view.parametersShown(RecordOf(fields, terminal::kParamFields, from));
            break;
    }
}

void AttachedService::showLog(const QString& line) {
    m_view.logAppended(common::Utf8ToCp1252Lossy(line.toStdString()));
}

// ---- the operator's actions ----

void AttachedService::showRefusal(int status, const QByteArray& body) {
    // Status 0 means the service did not answer at all; otherwise the "error" text of the body is
    // shown.
    m_prompt.showMessageUtf8(status == 0 ? "The service at " + attachedTo() + " does not answer."
                                         : ErrorText(body).toStdString());
}

void AttachedService::startServer() {
    post(QStringLiteral("api/start"), {}, [this](int status, const QByteArray& body) {
        // A 409 answer shows nothing, as 200 does.
        if (status != 200 && status != 409) showRefusal(status, body);
    });
}

void AttachedService::reloadPrices() {
    post(QStringLiteral("api/reload"), {}, [this](int status, const QByteArray& body) {
        // Only an accepted reload (202) marks the next finished load as the operator's. A 409 is
        // also shown nothing.
        if (status == 202)
            m_reloadAsked = true;  // its failure is the operator's to see, as in process
        else if (status != 409)
            showRefusal(status, body);
    });
}

void AttachedService::setCurrency(const std::string& currency) {
    // Before the service said its own there is nothing to change.
    if (!m_currency) return;
    m_wantedCurrency = currency;
    // While a change is on its way, only the latest typed value is kept, replacing any earlier one
    // not yet sent.
    if (!m_currencyOnItsWay) sendCurrency();
}

// One change on its way at a time, the latest typed going next: the service gets them in the order typed.
void AttachedService::sendCurrency() {
    // A wanted value equal to the service's current one is not sent.
    if (!m_wantedCurrency || *m_wantedCurrency == *m_currency) {
        m_wantedCurrency.reset();
        return;
    }
    const std::string currency = *m_wantedCurrency;
    m_wantedCurrency.reset();
    m_currencyOnItsWay = true;
    post(QStringLiteral("api/currency"),
         {{QStringLiteral("currency"), QString::fromStdString(common::Cp1252ToUtf8(currency))}},
         [this, currency](int status, const QByteArray& body) {
             m_currencyOnItsWay = false;
             if (status == 200) {
                 m_currency = currency;
                 // Sends whatever was typed while this change was on its way. If "USD" was on its
                 // way and "EUR" typed meanwhile, EUR goes now and compares against USD.
                 sendCurrency();
                 return;
             }
             // Not taken: the field shows what the service has.
             m_wantedCurrency.reset();
             m_view.currencyLoaded(*m_currency);
             showRefusal(status, body);
         });
}

void AttachedService::selectRow(int row) {
    if (row < 0 || std::size_t(row) >= m_terminals.size()) return;
    m_selected = m_terminals[std::size_t(row)].id;
    // Marks the selection as the operator's, which showTerminals() needs before it logs a move.
    m_selectionChosen = true;
}

int32_t AttachedService::terminalAt(int row) const {
    if (row < 0 || std::size_t(row) >= m_terminals.size()) return -1;
    return m_terminals[std::size_t(row)].id;
}

const AttachedService::Terminal* AttachedService::listed(int32_t id) const {
    const auto found =
        std::find_if(m_terminals.begin(), m_terminals.end(), [id](const Terminal& t) { return t.id == id; });
    return found == m_terminals.end() ? nullptr : &*found;
}

std::string AttachedService::terminalName(int32_t id) const {
    const Terminal* terminal = listed(id);
    return terminal ? terminal->name : std::string();
}

std::string AttachedService::terminalLabel(int32_t id) const {
    const Terminal* terminal = listed(id);
    // A terminal not in the list passes no row and an empty name.
    return terminal::TerminalLabel(id, terminal ? &terminal->row : nullptr, terminal ? terminal->name : std::string());
}

void AttachedService::request(terminal::RecordKind kind) {
    // A message, not a request, when no terminal is selected.
    if (m_selected < 0) {
        m_prompt.showMessage(m_language.alerts.chooseterminal);
        return;
    }
    const int32_t id = m_selected;
    post(QStringLiteral("api/terminals/%1/request").arg(id),
         {{QStringLiteral("record"), QLatin1String(terminal::RecordKindName(kind))}},
         [this](int status, const QByteArray& body) {
             // Any status other than 202 shows the service's error text, or the no-answer line for
             // status 0.
             if (status == 202) return;
             const QString why = ErrorText(body);
             m_prompt.showMessageUtf8(status == 0 ? "The service at " + attachedTo() + " does not answer."
                                                  : why.toStdString());
         });
}

terminal::SendOutcome AttachedService::send(const Record& record, const terminal::SendIntent& intent,
                                            std::optional<int32_t> to) {
    using Result = terminal::SendOutcome::Result;
    if (!to && m_selected < 0) {
        m_prompt.showMessage(m_language.alerts.chooseterminal);
        return {Result::Refused, common::Cp1252ToUtf8(m_language.alerts.chooseterminal), std::nullopt};
    }
    // An explicit target overrides the selection.
    const int32_t id = to.value_or(m_selected);
    QJsonArray confirmed;
    if (intent.anotherTerminalConfirmed)
        confirmed.append(QLatin1String(terminal::SendQuestionName(terminal::SendQuestion::AnotherTerminal)));
    if (intent.sharedAddressConfirmed)
        confirmed.append(QLatin1String(terminal::SendQuestionName(terminal::SendQuestion::SharedAddress)));
    // A missing readFrom is sent as JSON null.
    QJsonObject body{{QStringLiteral("readFrom"), intent.readFrom ? QJsonValue(*intent.readFrom) : QJsonValue()},
                     {QStringLiteral("confirm"), confirmed}};
    std::visit(
        [&](const auto& fields) {
            using Fields = std::decay_t<decltype(fields)>;
            // Parameters is the default when the fields are neither network nor update fields.
            terminal::RecordKind kind = terminal::RecordKind::Parameters;
            if constexpr (std::is_same_v<Fields, terminal::NetworkFields>) kind = terminal::RecordKind::Network;
            if constexpr (std::is_same_v<Fields, terminal::UpdateFields>) kind = terminal::RecordKind::Update;
            body[QStringLiteral("record")] = QLatin1String(terminal::RecordKindName(kind));
            body[QStringLiteral("fields")] = status::FieldsJson(fields);
        },
        record);
    // Waits for the answer, so the caller gets the outcome directly, with user input held back
    // meanwhile.
    const auto [status, answer] = postAndWait(QStringLiteral("api/terminals/%1/send").arg(id), body);
    const QJsonObject json = QJsonDocument::fromJson(answer).object();
    const std::string text = json.value(QStringLiteral("error")).toString().toStdString();
    // Only a 409 with a known question name asks again; any other 409 falls through to Refused.
    const auto question =
        status == 409 ? terminal::SendQuestionNamed(json.value(QStringLiteral("confirm")).toString().toStdString())
                      : std::nullopt;
    terminal::SendOutcome outcome;
    if (status == 202) {
        outcome = {Result::Sent, {}, std::nullopt};
    } else if (question) {
        outcome = {Result::Ask, text, question};
    } else if (status == 404) {
        outcome = {Result::TerminalGone, text, std::nullopt};
    } else if (status == 0) {
        outcome = {Result::Refused,
                   "The service at " + attachedTo() + " did not answer; the terminal may or may not have the values.",
                   std::nullopt};
    } else {
        outcome = {Result::Refused, text, std::nullopt};
    }
    // As the core does for a send to the selected terminal: a refusal is shown here; after a question the
    // window shows it.
    if (!to && (outcome.result == Result::Refused || outcome.result == Result::TerminalGone))
        m_prompt.showMessageUtf8(outcome.text);
    return outcome;
}

}  // namespace front
