#pragma once

#include <QByteArray>
#include <QString>
#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "status/http_exchange.h"
#include "status/status_settings.h"

namespace status {

// Who may use the console: the token itself (Authorization: Bearer) or a session that the login form
// opened with it. Sessions live in memory only; a restart ends them all. Wrong tokens are counted per
// client address: past a few, that address waits longer and longer before it may try again.
class Authenticator final {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    using Duration = std::chrono::steady_clock::duration;
    // kind names what happened, for the summed-up log; line is the whole first line.
    using Note = std::function<void(const std::string& kind, const std::string& line)>;
    static constexpr const char* kCookie = "pelnor_session";

    struct Limits {
        std::size_t maxSessions = 256;  // a new login past it ends the oldest session
        Duration sessionIdle = std::chrono::minutes(30);
        Duration sessionLifetime = std::chrono::hours(12);
        int freeFailures = 5;                           // wrong tokens from one address before it is slowed down
        Duration firstDelay = std::chrono::seconds(1);  // doubled with every further wrong token
        Duration longestDelay = std::chrono::seconds(60);
        Duration forgetFailures = std::chrono::minutes(15);  // after so long without a wrong token
        std::size_t maxAddresses = 4096;                     // addresses remembered; the stalest go first
    };

    enum class Verdict { Authorized, Refused, Slowed };

    // An empty token: no token is asked for, every request is authorized.
    Authenticator(QByteArray token, Limits limits, Clock clock = std::chrono::steady_clock::now, Note note = {});

    [[nodiscard]] bool open() const { return m_token.isEmpty(); }
    // A Bearer token or a live session; a wrong Bearer token counts against the request's address.
    [[nodiscard]] Verdict check(const Request& request);

    struct Login {
        Verdict verdict = Verdict::Refused;
        QByteArray session;  // when authorized
    };
    [[nodiscard]] Login login(const QByteArray& given, const QString& peer);
    void logout(const Request& request);

    // How long the address must wait before it may try a token again; zero when it may now.
    [[nodiscard]] std::chrono::seconds waitFor(const QString& peer) const;

    [[nodiscard]] static QByteArray sessionOf(const Request& request);

private:
    struct Session {
        QByteArray id;
        std::chrono::steady_clock::time_point opened;
        std::chrono::steady_clock::time_point used;
    };
    struct Failures {
        int count = 0;
        std::chrono::steady_clock::time_point last;
        std::chrono::steady_clock::time_point blockedUntil;
    };

    [[nodiscard]] bool slowed(const QString& peer);
    void failed(const QString& peer, const char* how);
    void dropExpiredSessions();

    QByteArray m_token;
    Limits m_limits;
    Clock m_clock;
    Note m_note;
    std::deque<Session> m_sessions;  // oldest first
    std::map<QString, Failures> m_failures;
};

// Equal texts take the same time to compare whatever their first difference.
[[nodiscard]] bool SameText(const QByteArray& a, const QByteArray& b);

// Empty when token looks random enough to guard the console, else what it lacks.
[[nodiscard]] std::string WeakTokenReason(const std::string& token);

// Why the console must not start with these settings' token, or "": a token too easy to guess, or none
// long enough while it would listen on an address that is not loopback.
[[nodiscard]] std::string TokenRefusal(const StatusSettings& settings);

}  // namespace status
