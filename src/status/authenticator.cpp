/*
 * Guards the web console: it accepts a request bearing the configured token or a session cookie
 * issued at login, and slows down addresses that give wrong tokens. failed keeps per-address
 * failure counts that waitFor and slowed read, and a success clears them. Sessions are pruned by
 * idle time and age before each lookup and login, and TokenRefusal and WeakTokenReason vet the
 * configured token.
 */
#include "status/authenticator.h"

#include <QRandomGenerator>
#include <algorithm>
#include <set>

#include "status/console_input.h"

namespace status {

using std::chrono::steady_clock;

bool SameText(const QByteArray& a, const QByteArray& b) {
    // The length check returns early; for equal lengths every byte is compared, with no exit at
    // the first difference.
    if (a.size() != b.size()) return false;
    unsigned char difference = 0;
    for (qsizetype i = 0; i < a.size(); ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

std::string WeakTokenReason(const std::string& token) {
    static constexpr std::size_t kLength = 16;
    static constexpr std::size_t kDifferent = 10;
    const std::set<char> different(token.begin(), token.end());
    // Needs both at least 16 characters and at least 10 distinct ones; twenty copies of one letter
    // has 20 characters but 1 distinct, so it gets a reason.
    if (token.size() >= kLength && different.size() >= kDifferent) return {};
    return "it has " + std::to_string(token.size()) + " characters, " + std::to_string(different.size()) +
           " of them different; it needs at least 16, 10 of them different (make one with: openssl rand -base64 24)";
}

std::string TokenRefusal(const StatusSettings& settings) {
    // A non-loopback address needs a token of at least kMinimumTokenLength; on loopback an empty
    // token passes unchecked, while any non-empty token must also pass WeakTokenReason.
    if (!IsLoopback(settings.bindAddress) && settings.token.size() < StatusSettings::kMinimumTokenLength)
        return "it would listen on " + settings.bindAddress + ":" + std::to_string(settings.port) +
               ", which is not a loopback address, and pelnor.ini [STATUS] Token has fewer than 16 characters";
    if (settings.token.empty()) return {};
    if (const std::string weak = WeakTokenReason(settings.token); !weak.empty())
        return "pelnor.ini [STATUS] Token is too easy to guess: " + weak;
    return {};
}

Authenticator::Authenticator(QByteArray token, Limits limits, Clock clock, Note note)
    : m_token(std::move(token)), m_limits(limits), m_clock(std::move(clock)), m_note(std::move(note)) {}

QByteArray Authenticator::sessionOf(const Request& request) {
    return CookieValue(request.header("Cookie"), kCookie);
}

std::chrono::seconds Authenticator::waitFor(const QString& peer) const {
    const auto it = m_failures.find(peer);
    const auto now = m_clock();
    if (it == m_failures.end() || it->second.blockedUntil <= now) return std::chrono::seconds(0);
    // Rounded up, so 300 ms left reads as 1 s and a slowed address never sees a zero wait.
    return std::chrono::ceil<std::chrono::seconds>(it->second.blockedUntil - now);
}

bool Authenticator::slowed(const QString& peer) {
    return waitFor(peer) > std::chrono::seconds(0);
}

void Authenticator::failed(const QString& peer, const char* how) {
    const auto now = m_clock();
    // When the table is full and the peer is new, the address whose last failure is oldest is
    // dropped to make room.
    if (m_failures.size() >= m_limits.maxAddresses && m_failures.find(peer) == m_failures.end()) {
        const auto stalest = std::min_element(m_failures.begin(), m_failures.end(), [](const auto& a, const auto& b) {
            return a.second.last < b.second.last;
        });
        m_failures.erase(stalest);
    }
    Failures& failures = m_failures[peer];
    // A gap longer than forgetFailures since the last failure starts the count afresh.
    if (failures.count > 0 && now - failures.last > m_limits.forgetFailures) failures = {};
    ++failures.count;
    failures.last = now;
    const std::string from = peer.toStdString();
    if (m_note)
        m_note(std::string("wrong tokens (") + how + ")", "Web console: a wrong token from " + from + " (" + how + ")");
    if (failures.count <= m_limits.freeFailures) return;
    Duration delay = m_limits.firstDelay;
    // The first freeFailures failures cost nothing; after that the delay starts at firstDelay and
    // doubles per failure, capped at longestDelay: with freeFailures 3 and firstDelay 1 s, the 4th
    // failure waits 1 s, the 5th 2 s, the 6th 4 s.
    for (int i = m_limits.freeFailures + 1; i < failures.count && delay < m_limits.longestDelay; ++i) delay *= 2;
    delay = std::min(delay, m_limits.longestDelay);
    failures.blockedUntil = now + delay;
    if (m_note)
        m_note("addresses slowed down",
               "Web console: " + from + " gave " + std::to_string(failures.count) + " wrong tokens; it waits " +
                   std::to_string(std::chrono::ceil<std::chrono::seconds>(delay).count()) + " s before the next try");
}

void Authenticator::dropExpiredSessions() {
    const auto now = m_clock();
    m_sessions.erase(std::remove_if(m_sessions.begin(), m_sessions.end(),
                                    [&](const Session& s) {
                                        return now - s.used > m_limits.sessionIdle ||
                                               now - s.opened > m_limits.sessionLifetime;
                                    }),
                     m_sessions.end());
}

Authenticator::Verdict Authenticator::check(const Request& request) {
    // When open() holds, every request passes without any token.
    if (open()) return Verdict::Authorized;
    const QByteArray authorization = request.header("Authorization");
    if (authorization.startsWith("Bearer ")) {
        // A slowed address is refused before its token is compared, so even a right token waits.
        if (slowed(request.peer)) return Verdict::Slowed;
        if (SameText(authorization.mid(7).trimmed(), m_token)) {
            m_failures.erase(request.peer);
            return Verdict::Authorized;
        }
        failed(request.peer, "Bearer");
        return Verdict::Refused;
    }
    const QByteArray session = sessionOf(request);
    // Without a bearer header a session cookie is needed; one that matches no session is refused
    // without counting as a failure.
    if (session.isEmpty()) return Verdict::Refused;
    dropExpiredSessions();
    const auto it = std::find_if(m_sessions.begin(), m_sessions.end(),
                                 [&](const Session& known) { return SameText(known.id, session); });
    if (it == m_sessions.end()) return Verdict::Refused;
    it->used = m_clock();
    return Verdict::Authorized;
}

Authenticator::Login Authenticator::login(const QByteArray& given, const QString& peer) {
    if (slowed(peer)) return {Verdict::Slowed, {}};
    if (!SameText(given, m_token)) {
        failed(peer, "login form");
        return {Verdict::Refused, {}};
    }
    m_failures.erase(peer);
    dropExpiredSessions();
    QByteArray id(32, '\0');
    // 32 random bytes filled as eight 32-bit words, then hex-encoded into a 64-character id.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(id.data()), id.size() / 4);
    id = id.toHex();
    const auto now = m_clock();
    m_sessions.push_back({id, now, now});
    while (m_sessions.size() > m_limits.maxSessions) m_sessions.pop_front();
    return {Verdict::Authorized, id};
}

void Authenticator::logout(const Request& request) {
    const QByteArray session = sessionOf(request);
    // Removes the session named by the cookie; with no cookie nothing matches, since every id is
    // 64 hex characters.
    m_sessions.erase(
        std::remove_if(m_sessions.begin(), m_sessions.end(), [&](const Session& known) { return known.id == session; }),
        m_sessions.end());
}

}  // namespace status
