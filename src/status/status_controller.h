#pragma once

#include <QDateTime>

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
    // HTTPS: /api/status names the certificate's end and warns warningDays before it.
    void watchCertificate(const QDateTime& expires, int warningDays);

private:
    [[nodiscard]] Reply health() const;
    [[nodiscard]] Reply status() const;
    [[nodiscard]] Reply reload();

    terminal::Service& m_service;
    const Activity& m_activity;
    const NotFoundController& m_notFound;
    QDateTime m_certificateExpires;  // null: plain HTTP
    int m_certificateWarningDays = 0;
};

}  // namespace status
