#pragma once

#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

#include "status/http_exchange.h"
#include "status/render.h"

namespace status {

class Authenticator;

// The console behind its transport: the checks every request passes (size, Host, Origin, token), the
// login and logout, the page, and the routes that the areas' controllers add. No socket: a request in,
// a reply out.
class ConsoleApplication final {
public:
    static constexpr qsizetype kMaxBody = 16 * 1024;

    // captures: the pattern's groups, from 1.
    using Handler = std::function<Reply(const Request& request, const QStringList& captures)>;
    // Runs before the method is looked at: a reply refuses the request (a terminal that is not there).
    using Precheck = std::function<std::optional<Reply>(const QStringList& captures)>;
    enum class Access { Token, Anyone };
    enum class Body { Any, Json };

    ConsoleApplication(Authenticator& authenticator, bool https);

    // pattern: the whole path, a regular expression.
    void route(Method method, const QString& pattern, Handler handler, Access access = Access::Token,
               Body body = Body::Any);
    void precheck(const QString& pattern, Precheck check);

    [[nodiscard]] Reply answer(const Request& request);

private:
    struct Route {
        QRegularExpression pattern;
        Method method;
        Handler handler;
        Access access;
        Body body;
    };
    struct Check {
        QRegularExpression pattern;
        Precheck check;
    };

    [[nodiscard]] bool sameOrigin(const Request& request) const;
    [[nodiscard]] Reply login(const Request& request);
    [[nodiscard]] Reply logout(const Request& request);
    [[nodiscard]] Reply slowed(const QString& peer) const;
    [[nodiscard]] Reply routed(const Request& request, Access access);

    Authenticator& m_authenticator;
    bool m_https;
    ConsolePage m_page;
    std::vector<Route> m_routes;
    std::vector<Check> m_checks;
};

}  // namespace status
