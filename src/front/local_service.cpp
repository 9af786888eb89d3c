/*
 * Adapts the in-process service core to the front-end interface. The constructor builds the core
 * with the caller's views behind a timer starter and wires two Qt timers whose queued timeouts
 * drive the terminal-list refresh and the tick, with each tick followed by QueryWakeup::follow.
 * Requests and sends go to the core's per-kind methods, and the price source reads the core's
 * table directly.
 */
#include "front/local_service.h"

#include <QTimer>

#include "catalogue/price_rows.h"
#include "service_loop/query_wakeup.h"
#include "terminal/library.h"

namespace front {
namespace {

// Takes the views by value and puts first ahead of them, so the timer starter hears each report
// before any of the caller's views.
std::vector<terminal::ServiceView*> Prepended(terminal::ServiceView* first, std::vector<terminal::ServiceView*> rest) {
    rest.insert(rest.begin(), first);
    return rest;
}

}  // namespace

void LocalPrices::visitPrices(const std::function<void(std::string_view)>& visit) const {
    const catalogue::PriceRows& rows = m_table.dataRows();
    for (std::size_t row = 0; row < rows.size(); ++row) visit(rows.price(row));
}

// The core's find runs synchronously here, so found is called before find returns.
void LocalPrices::find(std::string_view text, std::optional<std::size_t> after,
                       std::function<void(std::optional<catalogue::FoundRow>)> found) {
    found(catalogue::FindRow(m_table.dataRows(), text, after));
}

void LocalService::ListTimerStart::terminalRefreshStarted() {
    // QTimer::start on a timer that is already running restarts its interval from now.
    m_timer->start();
}

// Members are built in declaration order: the list timer before its starter, the view list before
// the core that receives it, and the core before the price view and QueryWakeup that refer to it.
// The list timer is not started here; the starter starts it once the core reports a terminal
// refresh, while the tick timer runs from construction.
LocalService::LocalService(terminal::Library& library, terminal::ShopDatabase& database,
                           terminal::OperatorPrompt& prompt, std::vector<terminal::ServiceView*> views,
                           catalogue::ProgressReporter& progress, std::filesystem::path programDir,
                           QObject& timerParent)
    : m_library(library),
      m_terminalListTimer(new QTimer(&timerParent)),
      m_listTimerStart(m_terminalListTimer),
      m_views(Prepended(&m_listTimerStart, std::move(views))),
      m_service(library, database, prompt, m_views, progress, std::move(programDir)),
      m_prices(m_service.priceTable()),
      m_tickTimer(new QTimer(&timerParent)),
      m_queryWakeup(std::make_unique<service_loop::QueryWakeup>(library, m_service)) {
    m_terminalListTimer->setObjectName(QStringLiteral("Timer1"));
    m_terminalListTimer->setInterval(terminal::Service::kTerminalListInterval);
    m_tickTimer->setObjectName(QStringLiteral("Timer2"));
    m_tickTimer->setInterval(terminal::Service::kTickInterval);
    // Queued: Qt does not fire a timer again while its own handler waits in a message box; posting
    // the call lets ticks go on while a box that a tick raised is open.
    QObject::connect(
        m_terminalListTimer, &QTimer::timeout, m_terminalListTimer, [this] { m_service.refreshTerminals(); },
        Qt::QueuedConnection);
    QObject::connect(
        m_tickTimer, &QTimer::timeout, m_tickTimer,
        [this] {
            m_service.tick();
            // follow runs after tick, so the notifier is created or enabled according to the state
            // the tick left.
            m_queryWakeup->follow();
        },
        Qt::QueuedConnection);
    m_tickTimer->start();
}

LocalService::~LocalService() {
    // The timers call into the core: they go first.
    delete m_tickTimer;
    delete m_terminalListTimer;
}

std::string LocalService::terminalName(int32_t id) const {
    return m_library.terminalName(id);
}

void LocalService::request(terminal::RecordKind kind) {
    // A kind outside these three cases does nothing.
    switch (kind) {
        case terminal::RecordKind::Network:
            m_service.requestNetworkConfig();
            break;
        case terminal::RecordKind::Update:
            m_service.requestUpdateConfig();
            break;
        case terminal::RecordKind::Parameters:
            m_service.requestParameters();
            break;
    }
}

terminal::SendOutcome LocalService::send(const Record& record, const terminal::SendIntent& intent,
                                         std::optional<int32_t> to) {
    return std::visit(
        [&](const auto& fields) -> terminal::SendOutcome {
            using Fields = std::decay_t<decltype(fields)>;
            // The variant's alternative picks the core's method per kind; a set `to` goes through
            // the core's To method for that terminal, otherwise the plain send is used.
            if constexpr (std::is_same_v<Fields, terminal::NetworkFields>)
                return to ? m_service.sendConfigTo(*to, fields, intent) : m_service.sendNetworkConfig(fields, intent);
            else if constexpr (std::is_same_v<Fields, terminal::UpdateFields>)
                return to ? m_service.sendUpdConfigTo(*to, fields, intent) : m_service.sendUpdateConfig(fields, intent);
            else
                return to ? m_service.sendParamTo(*to, fields, intent) : m_service.sendParameters(fields, intent);
        },
        record);
}

}  // namespace front
