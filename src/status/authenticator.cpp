#include "status/authenticator.h"

#include <QRandomGenerator>
#include <algorithm>

#include "status/console_input.h"

namespace status {

bool SameText(const QByteArray& a, const QByteArray& b) {
    if (a.size() != b.size()) return false;
    unsigned char difference = 0;
    for (qsizetype i = 0; i < a.size(); ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

Authenticator::Authenticator(QByteArray token, Limits limits, Clock clock)
    : m_token(std::move(token)), m_limits(limits), m_clock(std::move(clock)) {}

QByteArray Authenticator::sessionOf(const Request& request) {
    return CookieValue(request.header("Cookie"), kCookie);
}

bool Authenticator::authorized(const Request& request) const {
    if (open()) return true;
    const QByteArray authorization = request.header("Authorization");
    if (authorization.startsWith("Bearer ") && SameText(authorization.mid(7).trimmed(), m_token)) return true;
    const QByteArray session = sessionOf(request);
    if (session.isEmpty()) return false;
    return std::any_of(m_sessions.begin(), m_sessions.end(),
                       [&](const Session& known) { return SameText(known.id, session); });
}

std::optional<QByteArray> Authenticator::login(const QByteArray& given) {
    if (!SameText(given, m_token)) return std::nullopt;
    QByteArray id(32, '\0');
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(id.data()), id.size() / 4);
    id = id.toHex();
    m_sessions.push_back({id, m_clock()});
    while (m_sessions.size() > m_limits.maxSessions) m_sessions.pop_front();
    return id;
}

void Authenticator::logout(const Request& request) {
    const QByteArray session = sessionOf(request);
    m_sessions.erase(
        std::remove_if(m_sessions.begin(), m_sessions.end(), [&](const Session& known) { return known.id == session; }),
        m_sessions.end());
}

}  // namespace status
