#pragma once

#include <QJsonValue>

#include "status/http_exchange.h"

namespace status {

class Activity;
class ConsoleApplication;
class NotFoundStore;

// The codes answered "not found": GET /api/not-found and the store's state. Every call of the console
// into the store is here.
class NotFoundController final {
public:
    // store: null when counting is off or the store could not be opened.
    NotFoundController(const Activity& activity, NotFoundStore* store);
    void addRoutes(ConsoleApplication& application);

    // "ok", "off", or why the store is not open.
    [[nodiscard]] QJsonValue storeState() const;

private:
    [[nodiscard]] Reply list(const Request& request) const;

    const Activity& m_activity;
    NotFoundStore* m_store;
};

}  // namespace status
