#pragma once

#include <QByteArray>
#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <optional>

#include "status/http_exchange.h"

namespace status {

// Who may use the console: the token itself (Authorization: Bearer) or a session that the login form
// opened with it. Sessions live in memory only; a restart ends them all.
class Authenticator final {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    static constexpr const char* kCookie = "pelnor_session";

    struct Limits {
        std::size_t maxSessions = 256;  // a new login past it ends the oldest session
    };

    // An empty token: no token is asked for, every request is authorized.
    Authenticator(QByteArray token, Limits limits, Clock clock = std::chrono::steady_clock::now);

    [[nodiscard]] bool open() const { return m_token.isEmpty(); }
    [[nodiscard]] bool authorized(const Request& request) const;
    // A new session's id when given is the token, else none.
    [[nodiscard]] std::optional<QByteArray> login(const QByteArray& given);
    void logout(const Request& request);

    [[nodiscard]] static QByteArray sessionOf(const Request& request);

private:
    struct Session {
        QByteArray id;
        std::chrono::steady_clock::time_point opened;
    };

    QByteArray m_token;
    Limits m_limits;
    Clock m_clock;
    std::deque<Session> m_sessions;  // oldest first
};

// Equal texts take the same time to compare whatever their first difference.
[[nodiscard]] bool SameText(const QByteArray& a, const QByteArray& b);

}  // namespace status
