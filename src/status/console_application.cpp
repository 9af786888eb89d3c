/*
 * Turns a Request into a Reply without touching a socket: answer runs its gates in a fixed order
 * (body size, routes open to anyone, a loopback Host when no token is set, Origin on POST, login
 * and logout, the Authenticator's verdict) and only then the token routes. Controllers fill the
 * routes and prechecks beforehand through route and precheck, and both are matched against the
 * whole path. The Authenticator holds the sessions and wrong-token counts that this class reads
 * and changes.
 */
#include "status/console_application.h"

#include "status/authenticator.h"
#include "status/console_input.h"

namespace status {
namespace {

// Only Post is told apart: any other method, Other included, is named GET in an Allow header.
const char* MethodName(Method method) {
    return method == Method::Post ? "POST" : "GET";
}

// Anchoring makes a pattern match the whole path only, so "/api/x" does not also match "/api/x/y".
QRegularExpression Whole(const QString& pattern) {
    return QRegularExpression(QRegularExpression::anchoredPattern(pattern));
}

}  // namespace

ConsoleApplication::ConsoleApplication(Authenticator& authenticator, bool https)
    : m_authenticator(authenticator), m_https(https) {}

void ConsoleApplication::route(Method method, const QString& pattern, Handler handler, Access access, Body body) {
    m_routes.push_back({Whole(pattern), method, std::move(handler), access, body});
}

void ConsoleApplication::precheck(const QString& pattern, Precheck check) {
    m_checks.push_back({Whole(pattern), std::move(check)});
}

Reply ConsoleApplication::answer(const Request& request) {
    if (request.body.size() > kMaxBody) return Problem(413, QStringLiteral("request body larger than 16 KiB"));
    // Routes open to anyone answer before every later gate, so with no token, from any Host and
    // from any origin; any 404, whether no route matched or a handler gave one, falls through to
    // the gates below.
    if (Reply reply = routed(request, Access::Anyone); reply.status != 404) return reply;

    // Without a token the console is for this machine alone: a page elsewhere whose name was made to
    // point at 127.0.0.1 still names itself in Host, and gets nothing.
    if (m_authenticator.open() && !LoopbackHost(request.header("Host")))
        return Problem(421, QStringLiteral("without a token the console answers only to a loopback host name"));

    // A state-changing request from a page of another origin is refused before anything else.
    const bool post = request.method == Method::Post;
    // This comes before login and logout, so a page of another origin can neither log a browser in
    // nor log it out.
    if (post && !sameOrigin(request)) return Problem(403, QStringLiteral("request from a foreign origin refused"));
    if (request.path == QLatin1String("/login"))
        return post ? login(request) : Reply{405, "text/plain", "POST only\n", {{"Allow", "POST"}}};
    if (request.path == QLatin1String("/logout"))
        return post ? logout(request) : Reply{405, "text/plain", "POST only\n", {{"Allow", "POST"}}};

    // A wrong Bearer token counts against request.peer here; Slowed means that address must still
    // wait.
    const Authenticator::Verdict verdict = m_authenticator.check(request);
    if (verdict == Authenticator::Verdict::Slowed) return slowed(request.peer);
    if (verdict != Authenticator::Verdict::Authorized) {
        // The root path gets the login form instead of a JSON problem, so a browser can log in.
        if (request.path == QLatin1String("/")) return LoginPage(401, nullptr);
        Reply refused = Problem(401, QStringLiteral("a token is needed: log in, or send Authorization: Bearer"));
        refused.headers.push_back({"WWW-Authenticate", "Bearer"});
        return refused;
    }
    if (request.path == QLatin1String("/")) return request.method == Method::Get ? m_page.reply() : WrongMethod("GET");
    return routed(request, Access::Token);
}

// Prechecks are matched for either access but only act for Token routes. The first route with the
// right access, path and method answers; a route with the right path but another method is kept,
// the last such one winning, so a POST to a GET-only path gets 405 naming GET instead of 404.
Reply ConsoleApplication::routed(const Request& request, Access access) {
    for (const Check& check : m_checks)
        if (const auto match = check.pattern.match(request.path); match.hasMatch() && access == Access::Token)
            if (auto refused = check.check(match.capturedTexts().mid(1))) return *std::move(refused);
    const Route* other = nullptr;
    for (const Route& route : m_routes) {
        if (route.access != access) continue;
        const auto match = route.pattern.match(request.path);
        if (!match.hasMatch()) continue;
        if (route.method != request.method) {
            other = &route;
            continue;
        }
        if (route.body == Body::Json && !request.header("Content-Type").startsWith("application/json"))
            return Problem(415, QStringLiteral("send JSON (Content-Type: application/json)"));
        return route.handler(request, match.capturedTexts().mid(1));
    }
    if (other != nullptr) {
        if (access == Access::Anyone) {
            const QByteArray allowed = MethodName(other->method);
            return Reply{405, "text/plain", allowed + " only\n", {{"Allow", allowed}}};
        }
        return WrongMethod(MethodName(other->method));
    }
    return Problem(404, QStringLiteral("no such page"));
}

// Retry-After carries the same number of seconds as the message, for example 8 in both.
Reply ConsoleApplication::slowed(const QString& peer) const {
    const QByteArray wait = QByteArray::number(qlonglong(m_authenticator.waitFor(peer).count()));
    Reply reply = Problem(
        429, QStringLiteral("too many wrong tokens from this address: wait %1 s").arg(QString::fromLatin1(wait)));
    reply.headers.push_back({"Retry-After", wait});
    return reply;
}

// A browser names the page's origin on every POST; it must be this console as the browser reached it.
// Programs (curl, monitoring) send no Origin and pass.
bool ConsoleApplication::sameOrigin(const Request& request) const {
    const QByteArray origin = request.header("Origin");
    if (origin.isEmpty()) return true;
    const QByteArray host = request.header("Host");
    if (host.isEmpty()) return false;
    return origin == (m_https ? "https://" : "http://") + host;
}

// A 303 makes the browser follow with a GET of "/", so reloading the page does not post the token
// again.
Reply ConsoleApplication::login(const Request& request) {
    if (m_authenticator.open()) return {303, "text/plain", "", {{"Location", "/"}}};
    const auto login = m_authenticator.login(FormValue(request.body, QStringLiteral("token")), request.peer);
    if (login.verdict == Authenticator::Verdict::Slowed) {
        const QByteArray wait = QByteArray::number(qlonglong(m_authenticator.waitFor(request.peer).count()));
        Reply reply = LoginPage(429, ("Too many wrong tokens from this address: wait " + wait + " s.").constData());
        reply.headers.push_back({"Retry-After", wait});
        return reply;
    }
    if (login.verdict != Authenticator::Verdict::Authorized) return LoginPage(401, "Wrong token.");
    // SameSite=Strict keeps the cookie off requests started by other sites, and HttpOnly keeps it
    // from page scripts.
    QByteArray cookie =
        QByteArray(Authenticator::kCookie) + "=" + login.session + "; Path=/; HttpOnly; SameSite=Strict";
    if (m_https) cookie += "; Secure";
    return {303, "text/plain", "", {{"Location", "/"}, {"Set-Cookie", cookie}}};
}

// An empty value with Max-Age=0 tells the browser to drop the cookie even when no session was
// known.
Reply ConsoleApplication::logout(const Request& request) {
    m_authenticator.logout(request);
    return {303,
            "text/plain",
            "",
            {{"Location", "/"},
             {"Set-Cookie", QByteArray(Authenticator::kCookie) + "=; Path=/; HttpOnly; SameSite=Strict; Max-Age=0"}}};
}

}  // namespace status
