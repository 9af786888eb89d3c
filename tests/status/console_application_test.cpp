// The console's checks and routing with no socket: a request in, a reply out, against stand-in routes.
#include "status/console_application.h"

#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <string>

#include "status/authenticator.h"

namespace {

using status::Authenticator;
using status::ConsoleApplication;
using status::Method;
using status::Reply;
using status::Request;

// The token most cases build the authenticator with. Some cases send a value of the same length
// that differs in the first or last byte, a shorter prefix, or the token under another scheme, and
// each of them expects 401.
constexpr const char* kToken = "Kx9-pQ2_mZ7rT4vW";

// One request and the reply it must get. withToken picks whether the authenticator holds kToken.
// headers and body go into the Request as given, and status is compared exactly. header, when set,
// names one reply header and its exact value.
struct Case {
    const char* name;
    bool withToken;
    Method method;
    const char* path;
    std::vector<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
    int status;
    std::optional<std::pair<QByteArray, QByteArray>> header;  // one header the reply must carry
};

using H = std::vector<std::pair<QByteArray, QByteArray>>;
// The Authorization value that passes: the word Bearer, one space, then the token bytes unchanged.
const QByteArray kBearer = QByteArray("Bearer ") + kToken;
const QByteArray kLocal = "127.0.0.1:7731";

// The order of checks shows in the table. A request without a token gets 401 even on an unknown
// path, so it does not learn which paths exist. A wrong method gets 405 with Allow naming the
// right one. A body of 16*1024+1 = 16385 bytes gets 413. Cases with withToken false expect a Host
// check instead of a token: loopback names pass, any other host gets 421, and /healthz answers any
// host.
const Case kCases[] = {
    {"HealthNeedsNoToken", true, Method::Get, "/healthz", {}, {}, 200, {}},
    {"HealthByPostNamesGet", true, Method::Post, "/healthz", {}, {}, 405, {{"Allow", "GET"}}},
    {"StatusWithoutTokenAsksForBearer",
     true,
     Method::Get,
     "/api/status",
     {},
     {},
     401,
     {{"WWW-Authenticate", "Bearer"}}},
    {"StatusWithBearer", true, Method::Get, "/api/status", H{{"Authorization", kBearer}}, {}, 200, {}},
    {"WrongTokenOfTheSameLengthLastByte",
     true,
     Method::Get,
     "/api/status",
     H{{"Authorization", "Bearer Kx9-pQ2_mZ7rT4vX"}},
     {},
     401,
     {}},
    {"WrongTokenOfTheSameLengthFirstByte",
     true,
     Method::Get,
     "/api/status",
     H{{"Authorization", "Bearer kx9-pQ2_mZ7rT4vW"}},
     {},
     401,
     {}},
    {"TokenPrefixRefused",
     true,
     Method::Get,
     "/api/status",
     H{{"Authorization", "Bearer Kx9-pQ2_mZ7rT4v"}},
     {},
     401,
     {}},
    {"TokenInAnotherSchemeRefused",
     true,
     Method::Get,
     "/api/status",
     H{{"Authorization", QByteArray("Basic ") + kToken}},
     {},
     401,
     {}},
    {"PageWithoutTokenShowsLogin", true, Method::Get, "/", {}, {}, 401, {}},
    {"PageWithBearer", true, Method::Get, "/", H{{"Authorization", kBearer}}, {}, 200, {}},
    {"ReloadByGetNamesPost",
     true,
     Method::Get,
     "/api/reload",
     H{{"Authorization", kBearer}},
     {},
     405,
     {{"Allow", "POST"}}},
    {"StatusByPostNamesGet",
     true,
     Method::Post,
     "/api/status",
     H{{"Authorization", kBearer}},
     {},
     405,
     {{"Allow", "GET"}}},
    {"ReloadFromForeignOrigin",
     true,
     Method::Post,
     "/api/reload",
     H{{"Authorization", kBearer}, {"Host", kLocal}, {"Origin", "http://evil.example"}},
     {},
     403,
     {}},
    {"ReloadFromOwnOrigin",
     true,
     Method::Post,
     "/api/reload",
     H{{"Authorization", kBearer}, {"Host", kLocal}, {"Origin", "http://" + kLocal}},
     {},
     202,
     {}},
    {"ReloadFromHttpsOriginOnPlainConsole",
     true,
     Method::Post,
     "/api/reload",
     H{{"Authorization", kBearer}, {"Host", kLocal}, {"Origin", "https://" + kLocal}},
     {},
     403,
     {}},
    {"UnknownPath", true, Method::Get, "/api/nothing", H{{"Authorization", kBearer}}, {}, 404, {}},
    {"UnknownPathWithoutTokenSaysNothing", true, Method::Get, "/api/nothing", {}, {}, 401, {}},
    {"TerminalNotConnected", true, Method::Get, "/api/terminals/8", H{{"Authorization", kBearer}}, {}, 404, {}},
    {"TerminalNotConnectedWrongMethod",
     true,
     Method::Other,
     "/api/terminals/8/send",
     H{{"Authorization", kBearer}},
     {},
     404,
     {}},
    {"TerminalSendWithoutJson",
     true,
     Method::Post,
     "/api/terminals/7/send",
     H{{"Authorization", kBearer}, {"Content-Type", "text/plain"}},
     "{}",
     415,
     {}},
    {"TerminalSendJson",
     true,
     Method::Post,
     "/api/terminals/7/send",
     H{{"Authorization", kBearer}, {"Content-Type", "application/json; charset=utf-8"}},
     "{}",
     202,
     {}},
    {"TerminalIdTooLong", true, Method::Get, "/api/terminals/1234567890", H{{"Authorization", kBearer}}, {}, 404, {}},
    {"BodyOver16KiB",
     true,
     Method::Post,
     "/api/reload",
     H{{"Authorization", kBearer}},
     QByteArray(16 * 1024 + 1, 'x'),
     413,
     {}},
    {"OpenConsoleRefusesForeignHost",
     false,
     Method::Get,
     "/api/status",
     H{{"Host", "shop.attacker.example:7731"}},
     {},
     421,
     {}},
    {"OpenConsoleForLocalhost", false, Method::Get, "/api/status", H{{"Host", "localhost:7731"}}, {}, 200, {}},
    {"OpenConsoleForIpv6Loopback", false, Method::Get, "/api/status", H{{"Host", "[::1]:7731"}}, {}, 200, {}},
    {"OpenConsoleHealthForAnyHost", false, Method::Get, "/healthz", H{{"Host", "shop.attacker.example"}}, {}, 200, {}},
    {"LoginByGet", true, Method::Get, "/login", {}, {}, 405, {{"Allow", "POST"}}},
    {"LoginWithTokenOfTheSameLength", true, Method::Post, "/login", {}, "token=Kx9-pQ2_mZ7rT4vX", 401, {}},
    {"LoginWithToken", true, Method::Post, "/login", {}, QByteArray("token=") + kToken, 303, {{"Location", "/"}}},
};

// Each case builds its own authenticator and application in the test body, so no state carries
// from one case to the next.
class Routing : public ::testing::TestWithParam<Case> {
protected:
    // says(status) makes a handler that ignores the request and the captures and answers with that
    // status and an empty text/plain body. Only /healthz is registered for Anyone, and the cases
    // show that the other routes need the token. The /send route also demands Body::Json:
    // text/plain gets 415, while "application/json; charset=utf-8" is accepted.
    static void addRoutes(ConsoleApplication& application) {
        const auto says = [](int status) {
            return [status](const Request&, const QStringList&) { return Reply{status, "text/plain", "", {}}; };
        };
        application.route(Method::Get, QStringLiteral("/healthz"), says(200), ConsoleApplication::Access::Anyone);
        application.route(Method::Get, QStringLiteral("/api/status"), says(200));
        application.route(Method::Post, QStringLiteral("/api/reload"), says(202));
        // One pattern covers both terminal paths, and its group captures the id. The precheck lets
        // only id 7 through by returning nullopt and answers 404 for any other id before the
        // method is looked at. That is why /api/terminals/8/send with Method::Other gets 404 and
        // not 405.
        application.precheck(QStringLiteral("/api/terminals/(\\d{1,9})(?:/send)?"),
                             [](const QStringList& captures) -> std::optional<Reply> {
                                 // captures.at(0) is the digits alone, because the (?:/send) group
                                 // does not capture.
                                 if (captures.at(0) == QLatin1String("7")) return std::nullopt;
                                 return Reply{404, "text/plain", "", {}};
                             });
        // The routes repeat the {1,9} bound, so the ten-digit id of TerminalIdTooLong matches
        // nothing and ends as 404.
        application.route(Method::Get, QStringLiteral("/api/terminals/(\\d{1,9})"), says(200));
        application.route(Method::Post, QStringLiteral("/api/terminals/(\\d{1,9})/send"), says(202),
                          ConsoleApplication::Access::Token, ConsoleApplication::Body::Json);
    }
};

TEST_P(Routing, AnswersAsTheConsoleDocumentsIt) {
    const Case& c = GetParam();
    Authenticator authenticator(c.withToken ? QByteArray(kToken) : QByteArray(), {});
    ConsoleApplication application(authenticator, false);
    addRoutes(application);
    // The Request fields in order are method, path, query (none here), headers, body and peer
    // address. Every case comes from 127.0.0.1.
    Request request{c.method, QString::fromLatin1(c.path), {}, c.headers, c.body, QStringLiteral("127.0.0.1")};
    const Reply reply = application.answer(request);
    // The body is printed on failure to show which check answered.
    EXPECT_EQ(reply.status, c.status) << reply.body.toStdString();
    if (c.header) {
        EXPECT_EQ(reply.header(c.header->first), c.header->second);
    }
}

// Each case's name field becomes its test name, so names must be unique and valid test
// identifiers.
INSTANTIATE_TEST_SUITE_P(Requests, Routing, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// What a browser sends for the form's one field: application/x-www-form-urlencoded of the UTF-8 text.
QByteArray FormOf(const QByteArray& token) {
    QByteArray body = "token=";
    for (const char c : token) {
        // The cast keeps bytes above 0x7F non-negative, as std::isalnum requires.
        const auto byte = static_cast<unsigned char>(c);
        // Letters, digits and * - . _ are kept as they are. A space becomes '+', and any other
        // byte becomes '%' plus two upper-case hex digits. For example, '&' (0x26) gives "%26",
        // and the bytes C3 A9 give "%C3%A9".
        if (std::isalnum(byte) || c == '*' || c == '-' || c == '.' || c == '_')
            body += c;
        else if (c == ' ')
            body += '+';
        else
            body += '%' + QByteArray::number(byte, 16).toUpper().rightJustified(2, '0');
    }
    return body;
}

// The tokens hold characters the form encoding must escape: '+', '&', '=', '%', spaces, quotes and
// non-ASCII bytes. The "%41%42%43" token is sent as "%2541%2542%2543", so it matches only if the
// form is decoded exactly once.
TEST(Login, ATokenOfAnyCharactersOpensASessionThroughTheForm) {
    const QByteArray tokens[] = {
        "q3Vf8Zr1Kx0mB6tYc2Lp9Wn4Hs7Ud5Ae", "a+b c&d=e%f;g#h/i?j",           "caf\xC3\xA9-\xE2\x82\xAC-t0k3n!@$^()[]{}",
        "%41%42%43-not-a-code-0123456789",  "quote\"and'back\\slash<>|~`,:",
    };
    for (const QByteArray& token : tokens) {
        SCOPED_TRACE(token.toStdString());
        // Each token gets a fresh authenticator, so that token is the one accepted.
        Authenticator authenticator(token, {});
        ConsoleApplication application(authenticator, false);
        Request request{Method::Post, QStringLiteral("/login"), {}, {}, FormOf(token), QStringLiteral("127.0.0.1")};
        const Reply reply = application.answer(request);
        EXPECT_EQ(reply.status, 303) << reply.body.toStdString();
        // A successful form login answers 303 and sets a cookie with the session cookie's name.
        EXPECT_TRUE(reply.header("Set-Cookie").startsWith("pelnor_session="))
            << reply.header("Set-Cookie").toStdString();
    }
}

// With freeFailures 2, the first three wrong tokens get 401, and the fourth request from the
// address gets 429 with Retry-After 1. After that, the right token sent through the login form
// from the same address still gets 429, so the wait is checked before the token.
TEST(Login, AnAddressThatGuessesIsAskedToWait) {
    Authenticator authenticator(kToken, {.freeFailures = 2});
    ConsoleApplication application(authenticator, false);
    Request guess{Method::Get, QStringLiteral("/api/status"), {}, {{"Authorization", "Bearer guess-guess-guess"}},
                  {},          QStringLiteral("10.0.0.7")};
    EXPECT_EQ(application.answer(guess).status, 401);
    EXPECT_EQ(application.answer(guess).status, 401);
    EXPECT_EQ(application.answer(guess).status, 401);
    const Reply slowed = application.answer(guess);
    EXPECT_EQ(slowed.status, 429);
    EXPECT_EQ(slowed.header("Retry-After"), "1");
    Request form{Method::Post, QStringLiteral("/login"),      {},
                 {},           QByteArray("token=") + kToken, QStringLiteral("10.0.0.7")};
    EXPECT_EQ(application.answer(form).status, 429) << "the form waits too";
}

}  // namespace
