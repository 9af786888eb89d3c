#pragma once

#include <QByteArray>
#include <cstdint>

#include "status/http_exchange.h"

namespace terminal {
class Service;
}

namespace status {

class Activity;
class ConsoleApplication;

// A connected terminal's configuration records: GET /api/terminals/ID, POST .../request and .../send,
// through the core's own operations and checks.
class TerminalsController final {
public:
    TerminalsController(terminal::Service& service, Activity& activity);
    void addRoutes(ConsoleApplication& application);

private:
    [[nodiscard]] Reply records(int32_t id) const;
    [[nodiscard]] Reply request(int32_t id, const QByteArray& body);
    [[nodiscard]] Reply send(int32_t id, const QByteArray& body);

    terminal::Service& m_service;
    Activity& m_activity;
};

}  // namespace status
