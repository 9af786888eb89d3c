#pragma once

#include "status/http_exchange.h"

namespace terminal {
class Service;
}

namespace status {

class Activity;
class ConsoleApplication;
class NotFoundController;

// The price service's state and its one action: GET /healthz, GET /api/status, POST /api/reload.
class StatusController final {
public:
    StatusController(terminal::Service& service, const Activity& activity, const NotFoundController& notFound);
    void addRoutes(ConsoleApplication& application);

private:
    [[nodiscard]] Reply health() const;
    [[nodiscard]] Reply status() const;
    [[nodiscard]] Reply reload();

    terminal::Service& m_service;
    const Activity& m_activity;
    const NotFoundController& m_notFound;
};

}  // namespace status
