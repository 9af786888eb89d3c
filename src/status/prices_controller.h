#pragma once

#include "status/http_exchange.h"

namespace terminal {
class Service;
}

namespace status {

class Activity;
class ConsoleApplication;

// The price table in service, a page at a time, the core's find over it, and the two settings a front
// end changes on the running service: GET /api/prices, GET /api/prices/find, POST /api/currency,
// POST /api/start.
class PricesController final {
public:
    // A page holds at most this many rows.
    static constexpr qint64 kMostRows = 1000;

    PricesController(terminal::Service& service, const Activity& activity);
    void addRoutes(ConsoleApplication& application);

private:
    [[nodiscard]] Reply page(const Request& request) const;
    [[nodiscard]] Reply find(const Request& request) const;
    [[nodiscard]] Reply currency(const Request& request);
    [[nodiscard]] Reply startServer();

    terminal::Service& m_service;
    const Activity& m_activity;
};

}  // namespace status
