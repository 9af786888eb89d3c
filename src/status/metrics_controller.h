#pragma once

#include <memory>
#include <optional>

#include "status/http_exchange.h"

namespace prometheus {
class Counter;
class Gauge;
class Registry;
}  // namespace prometheus

namespace terminal {
class Service;
}

namespace status {

class Activity;
class ConsoleApplication;
class NotFoundController;

// GET /metrics: the core's figures in the Prometheus text format, through prometheus-cpp's registry and
// serializer. The values are read from the core and Activity when asked, so nothing else feeds them.
class MetricsController final {
public:
    MetricsController(const terminal::Service& service, const Activity& activity, const NotFoundController& notFound);
    ~MetricsController();
    MetricsController(const MetricsController&) = delete;
    MetricsController& operator=(const MetricsController&) = delete;

    void addRoutes(ConsoleApplication& application);
    [[nodiscard]] Reply metrics();

private:
    const terminal::Service& m_service;
    const Activity& m_activity;
    const NotFoundController& m_notFoundController;
    std::shared_ptr<prometheus::Registry> m_registry;
    prometheus::Gauge* m_rows;
    prometheus::Gauge* m_terminals;
    prometheus::Counter* m_found;
    prometheus::Counter* m_notFound;
    prometheus::Counter* m_reloadsOk;
    prometheus::Counter* m_reloadsFailed;
    prometheus::Gauge* m_lastSuccess;
    prometheus::Gauge* m_duration;
    prometheus::Gauge* m_running;
    // The store of codes not found; none when counting is off.
    struct Store {
        prometheus::Gauge* ok;
        prometheus::Counter* failures;
        prometheus::Counter* lost;
        prometheus::Gauge* waiting;
        prometheus::Gauge* codes;
    };
    std::optional<Store> m_store;
};

}  // namespace status
