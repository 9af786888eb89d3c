// Sessions opened by the login form and wrong tokens slowed per address, with no socket and a clock
// the test moves.
#include "status/authenticator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using status::Authenticator;
using status::Request;
using Verdict = Authenticator::Verdict;

// Sixteen different characters; the last TokenStrength case accepts this same text as strong.
constexpr const char* kToken = "Kx9-pQ2_mZ7rT4vW";
const QString kPeer = QStringLiteral("192.168.0.9");

// Puts the session cookie after another cookie, so it must be found among several.
Request WithSession(const QByteArray& id, const QString& peer = kPeer) {
    Request request;
    request.peer = peer;
    request.headers.push_back({"Cookie", "other=1; " + QByteArray(Authenticator::kCookie) + "=" + id});
    return request;
}

Request WithBearer(const QByteArray& token, const QString& peer = kPeer) {
    Request request;
    request.peer = peer;
    request.headers.push_back({"Authorization", "Bearer " + token});
    return request;
}

class AuthenticatorTest : public ::testing::Test {
protected:
    // An arbitrary start on the steady clock; the tests only add to it.
    std::chrono::steady_clock::time_point now{std::chrono::hours(1000)};
    std::vector<std::string> lines;
    // The log callback keeps each line and ignores its first argument.
    Authenticator make(Authenticator::Limits limits = {}) {
        return Authenticator(
            kToken, limits, [this] { return now; },
            [this](const std::string&, const std::string& line) { lines.push_back(line); });
    }
    // Fails the test, though it still returns the session, if the right token does not open one.
    QByteArray login(Authenticator& authenticator) {
        const auto opened = authenticator.login(kToken, kPeer);
        EXPECT_EQ(opened.verdict, Verdict::Authorized);
        return opened.session;
    }
};

TEST_F(AuthenticatorTest, SessionAuthorizesUntilLogout) {
    auto authenticator = make();
    const QByteArray session = login(authenticator);
    EXPECT_EQ(authenticator.check(WithSession(session)), Verdict::Authorized);
    // An id of the same length but different content is refused; only the exact id authorizes.
    EXPECT_EQ(authenticator.check(WithSession(QByteArray(session.size(), '0'))), Verdict::Refused);
    authenticator.logout(WithSession(session));
    EXPECT_EQ(authenticator.check(WithSession(session)), Verdict::Refused);
}

TEST_F(AuthenticatorTest, WrongTokenOfTheSameLengthOpensNothing) {
    // One hundred free failures keep these repeated wrong tries from being slowed, so the verdict
    // stays Refused. The cases differ from the token in the last character, in the case of the
    // first, by one missing character, and by being empty.
    auto authenticator = make({.freeFailures = 100});
    // Each wrong token is tried both through the login form and as a bearer token.
    for (const QByteArray& wrong : {QByteArray("Kx9-pQ2_mZ7rT4vX"), QByteArray("kx9-pQ2_mZ7rT4vW"),
                                    QByteArray("Kx9-pQ2_mZ7rT4v"), QByteArray()}) {
        SCOPED_TRACE(wrong.toStdString());
        EXPECT_EQ(authenticator.login(wrong, kPeer).verdict, Verdict::Refused);
        EXPECT_EQ(authenticator.check(WithBearer(wrong)), Verdict::Refused);
    }
}

TEST_F(AuthenticatorTest, NewLoginPastTheLimitEndsTheOldestSession) {
    // With two sessions allowed, the third login ends the oldest one only.
    auto authenticator = make({.maxSessions = 2});
    const QByteArray first = login(authenticator);
    const QByteArray second = login(authenticator);
    const QByteArray third = login(authenticator);
    EXPECT_EQ(authenticator.check(WithSession(first)), Verdict::Refused);
    EXPECT_EQ(authenticator.check(WithSession(second)), Verdict::Authorized);
    EXPECT_EQ(authenticator.check(WithSession(third)), Verdict::Authorized);
}

TEST_F(AuthenticatorTest, ASessionEndsWhenUnusedForTheIdleTimeAndAfterItsLifetime) {
    // Used every 9 minutes, one session stays within the 10-minute idle time; the other idles 45
    // minutes and ends. At 54 minutes the used one still works, but at 63 it is past its one-hour
    // lifetime.
    auto authenticator = make({.sessionIdle = 10min, .sessionLifetime = 1h});
    const QByteArray used = login(authenticator);
    const QByteArray unused = login(authenticator);
    for (int i = 0; i < 5; ++i) {
        now += 9min;
        EXPECT_EQ(authenticator.check(WithSession(used)), Verdict::Authorized) << "used within the idle time";
    }
    EXPECT_EQ(authenticator.check(WithSession(unused)), Verdict::Refused) << "unused for 45 minutes";
    now += 9min;
    EXPECT_EQ(authenticator.check(WithSession(used)), Verdict::Authorized);
    now += 9min;  // 63 minutes after the login
    EXPECT_EQ(authenticator.check(WithSession(used)), Verdict::Refused) << "past its lifetime, used or not";
}

TEST_F(AuthenticatorTest, WrongTokensFromOneAddressAreSlowedDownMoreAndMoreNotOthers) {
    // Three free failures, then pauses of 1 s doubling up to 4 s. Wrong tokens through check and
    // through login count against the same address.
    auto authenticator = make({.freeFailures = 3, .firstDelay = 1s, .longestDelay = 4s});
    for (int i = 0; i < 3; ++i) EXPECT_EQ(authenticator.check(WithBearer("wrong")), Verdict::Refused);
    EXPECT_EQ(authenticator.waitFor(kPeer), 0s) << "a few mistakes cost nothing";
    EXPECT_EQ(authenticator.login("wrong", kPeer).verdict, Verdict::Refused);
    EXPECT_EQ(authenticator.waitFor(kPeer), 1s);
    // While it waits even the right token is not looked at: guessing gets no answer.
    EXPECT_EQ(authenticator.check(WithBearer(kToken)), Verdict::Slowed);
    // The login form is held back the same way.
    EXPECT_EQ(authenticator.login(kToken, kPeer).verdict, Verdict::Slowed);
    EXPECT_EQ(authenticator.check(WithBearer(kToken, QStringLiteral("192.168.0.10"))), Verdict::Authorized)
        << "another address is not slowed";
    // After each wait runs out, another wrong token sets the next pause: 2 s, then 4 s, then 4 s
    // at the cap.
    const std::chrono::seconds waits[] = {2s, 4s, 4s};
    for (const auto wait : waits) {
        now += authenticator.waitFor(kPeer);
        EXPECT_EQ(authenticator.check(WithBearer("wrong")), Verdict::Refused);
        EXPECT_EQ(authenticator.waitFor(kPeer), wait);
    }
    // The last pause was 4 s; once it has passed, the right token is accepted and the failure
    // count starts again from zero.
    now += 4s;
    EXPECT_EQ(authenticator.check(WithBearer(kToken)), Verdict::Authorized) << "the right token after the wait";
    EXPECT_EQ(authenticator.check(WithBearer("wrong")), Verdict::Refused) << "and a success forgives";
    EXPECT_EQ(authenticator.waitFor(kPeer), 0s);
    // Each wrong token is logged with its address and how it was sent; a separate line tells when
    // an address starts to wait.
    EXPECT_EQ(lines.front(), "Web console: a wrong token from 192.168.0.9 (Bearer)");
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "Web console: 192.168.0.9 gave 4 wrong tokens; it waits 1 s before the next try"),
              lines.end());
}

// A token and whether WeakTokenReason must accept it, meaning it returns an empty reason.
struct TokenCase {
    const char* name;
    std::string token;
    bool strong;
};

// A run of one letter, two letters alternating and an 11-character token are refused, while long
// varied tokens are accepted.
const TokenCase kTokenCases[] = {
    {"OpensslBase64", "q3Vf8Zr1Kx0mB6tYc2Lp9Wn4Hs7Ud5Ae", true},
    {"OpensslHex", "9f86d081884c7d659a2feaa0c55ad015", true},
    {"OneLetterRepeated", "aaaaaaaaaaaaaaaa", false},
    {"TwoLettersAlternating", "abababababababababababab", false},
    {"Short", "Kx9-pQ2_mZ7", false},
    {"SixteenDifferent", "Kx9-pQ2_mZ7rT4vW", true},
};

class TokenStrength : public ::testing::TestWithParam<TokenCase> {};

TEST_P(TokenStrength, MustLookRandomEnough) {
    // Prints the reason, if any, when the verdict differs.
    EXPECT_EQ(status::WeakTokenReason(GetParam().token).empty(), GetParam().strong)
        << status::WeakTokenReason(GetParam().token);
}

INSTANTIATE_TEST_SUITE_P(Tokens, TokenStrength, ::testing::ValuesIn(kTokenCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
