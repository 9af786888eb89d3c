// Sessions opened by the login form, with no socket.
#include "status/authenticator.h"

#include <gtest/gtest.h>

namespace {

using status::Authenticator;
using status::Request;

constexpr const char* kToken = "Kx9-pQ2_mZ7rT4vW";

Request WithSession(const QByteArray& id) {
    Request request;
    request.headers.push_back({"Cookie", "other=1; " + QByteArray(Authenticator::kCookie) + "=" + id});
    return request;
}

TEST(Authenticator, SessionAuthorizesUntilLogout) {
    Authenticator authenticator(kToken, {});
    const auto session = authenticator.login(kToken);
    ASSERT_TRUE(session);
    EXPECT_TRUE(authenticator.authorized(WithSession(*session)));
    EXPECT_FALSE(authenticator.authorized(WithSession(QByteArray(session->size(), '0'))));
    authenticator.logout(WithSession(*session));
    EXPECT_FALSE(authenticator.authorized(WithSession(*session)));
}

TEST(Authenticator, WrongTokenOfTheSameLengthOpensNoSession) {
    Authenticator authenticator(kToken, {});
    for (const QByteArray& wrong : {QByteArray("Kx9-pQ2_mZ7rT4vX"), QByteArray("kx9-pQ2_mZ7rT4vW"),
                                    QByteArray("Kx9-pQ2_mZ7rT4v"), QByteArray()}) {
        SCOPED_TRACE(wrong.toStdString());
        EXPECT_FALSE(authenticator.login(wrong));
    }
}

TEST(Authenticator, NewLoginPastTheLimitEndsTheOldestSession) {
    Authenticator authenticator(kToken, {.maxSessions = 2});
    const auto first = authenticator.login(kToken);
    const auto second = authenticator.login(kToken);
    const auto third = authenticator.login(kToken);
    ASSERT_TRUE(first && second && third);
    EXPECT_FALSE(authenticator.authorized(WithSession(*first)));
    EXPECT_TRUE(authenticator.authorized(WithSession(*second)));
    EXPECT_TRUE(authenticator.authorized(WithSession(*third)));
}

}  // namespace
