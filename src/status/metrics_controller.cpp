/*
 * Builds a prometheus-cpp registry once, in the constructor, and keeps a raw pointer to each gauge
 * and counter it registers. On each GET /metrics, it reads the current figures from
 * terminal::Service, Activity and the not-found store's health. Gauges are set to those figures,
 * and counters, which can only rise, are raised to the core's totals. The registry is then
 * serialized to text. The store's series exist only if the store was on when the controller was
 * built.
 */
#include "status/metrics_controller.h"

#include <prometheus/counter.h>
#include <prometheus/gauge.h>
#include <prometheus/registry.h>
#include <prometheus/text_serializer.h>

#include <sstream>

#include "status/activity.h"
#include "status/console_application.h"
#include "status/not_found_controller.h"
#include "terminal/service.h"

namespace status {
namespace {

// Registers a gauge family with one unlabelled gauge and returns that gauge; members keep its
// address for as long as m_registry lives.
prometheus::Gauge& GaugeNamed(prometheus::Registry& registry, const char* name, const char* help) {
    return prometheus::BuildGauge().Name(name).Help(help).Register(registry).Add({});
}

// The core keeps totals; a Prometheus counter only goes up, by the difference.
void Reach(prometheus::Counter& counter, double total) {
    // Example: a counter at 5 and a total of 8 raise it by 3. A total of 4 leaves it at 5, because
    // the counter cannot go down.
    if (total > counter.Value()) counter.Increment(total - counter.Value());
}

// Milliseconds since the epoch as fractional seconds, e.g. 1500 ms gives 1.5.
double Seconds(std::chrono::system_clock::time_point when) {
    return double(std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count()) / 1000.0;
}

}  // namespace

MetricsController::MetricsController(const terminal::Service& service, const Activity& activity,
                                     const NotFoundController& notFound)
    : m_service(service),
      m_activity(activity),
      m_notFoundController(notFound),
      m_registry(std::make_shared<prometheus::Registry>()) {
    // Every family is registered here, before any scrape, so the set of series stays the same
    // across scrapes.
    auto& registry = *m_registry;
    m_rows = &GaugeNamed(registry, "pelnor_price_table_rows", "Data rows of the price table in service.");
    m_terminals = &GaugeNamed(registry, "pelnor_terminals_connected", "Terminals in the connected list.");
    auto& queries = prometheus::BuildCounter()
                        .Name("pelnor_queries_total")
                        .Help("Price queries answered since the start, by result.")
                        .Register(registry);
    // One family with a result label gives two series, found and not_found, that sum to all
    // queries.
    m_found = &queries.Add({{"result", "found"}});
    m_notFound = &queries.Add({{"result", "not_found"}});
    auto& reloads = prometheus::BuildCounter()
                        .Name("pelnor_reloads_total")
                        .Help("Loads of the price table since the start, by result.")
                        .Register(registry);
    m_reloadsOk = &reloads.Add({{"result", "ok"}});
    m_reloadsFailed = &reloads.Add({{"result", "failed"}});
    m_lastSuccess = &GaugeNamed(registry, "pelnor_last_reload_success_timestamp_seconds",
                                "When the last completed load ended (0: none yet).");
    m_duration =
        &GaugeNamed(registry, "pelnor_reload_duration_seconds", "How long the last load took, completed or failed.");
    m_running = &GaugeNamed(registry, "pelnor_reload_running", "1 while a load of the price table runs.");
    // With counting off, storeHealth() is none, m_store stays empty, and the store's series are
    // never registered.
    if (!m_notFoundController.storeHealth()) return;
    const auto counter = [&registry](const char* name, const char* help) -> prometheus::Counter& {
        return prometheus::BuildCounter().Name(name).Help(help).Register(registry).Add({});
    };
    m_store = Store{
        &GaugeNamed(registry, "pelnor_not_found_store_ok",
                    "1 while the store of codes not found opens and writes its file."),
        &counter("pelnor_not_found_store_failures_total", "Failed opens and writes of the store's file."),
        &counter("pelnor_not_found_answers_lost_total",
                 "Not-found answers the store could not count (too many waiting, or the store full)."),
        &GaugeNamed(registry, "pelnor_not_found_store_waiting", "Codes in memory, not written to the file yet."),
        &GaugeNamed(registry, "pelnor_not_found_store_codes", "Distinct codes in the store's file."),
    };
}

MetricsController::~MetricsController() = default;

void MetricsController::addRoutes(ConsoleApplication& application) {
    application.route(Method::Get, QStringLiteral("/metrics"),
                      [this](const Request&, const QStringList&) { return metrics(); });
}

Reply MetricsController::metrics() {
    // Gauges take the current sizes at each scrape, so they can fall as well as rise.
    m_rows->Set(double(m_service.priceTable().dataRows().size()));
    m_terminals->Set(double(m_service.terminals().rows().size()));
    Reach(*m_found, double(m_activity.found()));
    Reach(*m_notFound, double(m_activity.notFound()));
    Reach(*m_reloadsOk, double(m_activity.reloadsOk()));
    Reach(*m_reloadsFailed, double(m_activity.reloadsFailed()));
    // 0 until a load has completed, as the help text says.
    m_lastSuccess->Set(m_activity.lastSuccess() ? Seconds(*m_activity.lastSuccess()) : 0.0);
    const auto& last = m_activity.lastLoad();
    // The duration of the last load, completed or failed; 0 until one has been recorded.
    m_duration->Set(last ? double(last->duration.count()) / 1000.0 : 0.0);
    m_running->Set(m_service.loadRunning() ? 1.0 : 0.0);
    // Both are needed: the store's health now, and the series registered at construction.
    if (const auto store = m_notFoundController.storeHealth(); store && m_store) {
        m_store->ok->Set(store->ok ? 1.0 : 0.0);
        Reach(*m_store->failures, double(store->failures));
        Reach(*m_store->lost, double(store->lost));
        m_store->waiting->Set(double(store->waiting));
        m_store->codes->Set(double(store->codes));
    }
    std::ostringstream text;
    // Collect() takes every family's current values; the text goes out with the Prometheus text
    // format's content type.
    prometheus::TextSerializer().Serialize(text, m_registry->Collect());
    return {200, "text/plain; version=0.0.4; charset=utf-8", QByteArray::fromStdString(text.str()), {}};
}

}  // namespace status
