#pragma once

#include <QJsonValue>
#include <optional>

#include "status/http_exchange.h"
#include "status/not_found_store.h"

namespace status {

class Activity;
class ConsoleApplication;

// The codes answered "not found": GET /api/not-found and the store's state. Every call of the console
// into the store is here.
class NotFoundController final {
public:
    // store: null when counting is off.
    NotFoundController(const Activity& activity, NotFoundStore* store);
    void addRoutes(ConsoleApplication& application);

    // None when counting is off.
    [[nodiscard]] std::optional<NotFoundStoreHealth> storeHealth() const;
    // "ok", "off", or what is wrong with the store.
    [[nodiscard]] QJsonValue storeState() const;
    // The store's figures for /api/status; null when counting is off.
    [[nodiscard]] QJsonValue storeDetail() const;

    // A page of the list: the reply comes later, from the store's worker.
    [[nodiscard]] Reply list(const Request& request) const;

private:
    const Activity& m_activity;
    NotFoundStore* m_store;
};

// A page of the codes not found as JSON or CSV; X-Total-Count tells how many the period holds.
[[nodiscard]] Reply NotFoundReply(const NotFoundPage& page, bool csv);

}  // namespace status
