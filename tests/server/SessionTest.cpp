// Sessions in the database: the store on both databases (tokens stored hashed, idle expiry on an
// injected clock, malformed tokens, a removed user), and over HTTP two servers on one database
// sharing their sessions across a restart and a logout.
#include "tests/server/ServerFixture.h"

#include "server/HttpService.h"
#include "server/SessionStore.h"

#include <QRegularExpression>
#include <QSqlQuery>

namespace {

constexpr std::chrono::seconds kIdle{3600};

class SessionStoreTest : public testing::TestWithParam<Backend> {
protected:
    void SetUp() override
    {
        if (!TestDatabase::available(GetParam())) GTEST_SKIP() << "QX_PG_CONN is not set";
        db_ = std::make_unique<TestDatabase>(GetParam());
        second_ = std::make_unique<SqlConnection>(DatabaseTarget::parse(db_->target()), ConnectionRole::Owner);
    }
    // A store on the fixture's connection and one on a second connection: two servers.
    SessionStore store(SqlConnection& c) { return SessionStore(c, kIdle, [this] { return now_; }); }

    std::unique_ptr<TestDatabase> db_;
    std::unique_ptr<SqlConnection> second_;
    qint64 now_ = 1'700'000'000;
};

TEST_P(SessionStoreTest, ASessionOpenedByOneServerIsKnownToAnotherUntilEitherClosesIt)
{
    SessionStore a = store(db_->owner()), b = store(*second_);
    const QString token = a.open({kTestUser, QStringLiteral("U")});
    ASSERT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$")).match(token).hasMatch()) << token.toStdString();
    EXPECT_NE(a.open({kTestUser, QStringLiteral("U")}), token);

    const auto user = b.find(token);
    ASSERT_TRUE(user);
    EXPECT_EQ(user->code, kTestUser);
    EXPECT_EQ(user->type, QStringLiteral("A"));  // the demo's test user, as sg_usuar holds it
    // Only a hash of the token is stored.
    EXPECT_EQ(db_->count(QStringLiteral("SELECT count(*) FROM qx_session WHERE token_hash = '%1'").arg(token)), 0);
    EXPECT_EQ(db_->count(QStringLiteral("SELECT count(*) FROM qx_session")), 2);

    b.close(token);
    EXPECT_FALSE(a.find(token));
    EXPECT_FALSE(b.find(token));
}

TEST_P(SessionStoreTest, IdleSessionsExpireAndUseKeepsThemAlive)
{
    SessionStore a = store(db_->owner()), b = store(*second_);
    const QString kept = a.open({kTestUser, {}});
    const QString idle = a.open({kTestUser, {}});
    now_ += kIdle.count();  // exactly the limit: still alive
    EXPECT_TRUE(b.find(kept));
    now_ += kIdle.count();  // kept was used a limit ago; idle two limits ago
    EXPECT_TRUE(b.find(kept));
    EXPECT_FALSE(a.find(idle));
    now_ -= 2 * kIdle.count();  // an expired session stays gone
    EXPECT_FALSE(a.find(idle));

    // A use within a minute of the last does not write; the idle clock still counts from it.
    now_ += 2 * kIdle.count() + 30;
    EXPECT_TRUE(a.find(kept));
    now_ += kIdle.count() - 29;
    EXPECT_FALSE(a.find(kept));

    // A login drops the sessions that have expired.
    now_ += 10 * kIdle.count();
    const QString fresh = a.open({kTestUser, {}});
    EXPECT_EQ(db_->count(QStringLiteral("SELECT count(*) FROM qx_session")), 1);
    EXPECT_TRUE(b.find(fresh));
}

TEST_P(SessionStoreTest, MalformedTokensAndRemovedUsersFindNothing)
{
    SessionStore a = store(db_->owner());
    const QString token = a.open({kTestUser, {}});
    for (const QString& bad : {QString(), QStringLiteral("abc"), token.toUpper(), token + QLatin1Char(' '), token.left(63),
                               QStringLiteral("' OR 1=1 --")})
        EXPECT_FALSE(a.find(bad)) << bad.toStdString();
    a.close(QStringLiteral("' OR 1=1 --"));
    EXPECT_TRUE(a.find(token));

    QSqlQuery q(db_->owner().db());
    ASSERT_TRUE(q.exec(QStringLiteral("DELETE FROM sg_usuar")));
    EXPECT_FALSE(a.find(token));
}

INSTANTIATE_TEST_SUITE_P(, SessionStoreTest, testing::Values(Backend::SQLite, Backend::PostgreSQL),
                         [](const testing::TestParamInfo<Backend>& info) {
                             return std::string(info.param == Backend::SQLite ? "SQLite" : "PostgreSQL");
                         });

class SharedSessionTest : public testing::TestWithParam<Backend> {};

TEST_P(SharedSessionTest, TwoServersOnOneDatabaseShareSessionsAcrossARestartAndALogout)
{
    if (!TestDatabase::available(GetParam())) GTEST_SKIP() << "QX_PG_CONN is not set";
    TestDatabase db(GetParam());
    LoopbackServer a(db.target()), b(db.target());
    const std::string token = httpLogin(a.port(), kTestUser, kTestPassword);
    ASSERT_FALSE(token.empty());
    EXPECT_EQ(httpStatus(b.port(), "/v1/records", token), 200);

    a.stop();
    a.start();
    EXPECT_EQ(httpStatus(a.port(), "/v1/records", token), 200);

    EXPECT_EQ(httpStatus(b.port(), "/v1/logout", token), 200);
    std::string answer;
    EXPECT_EQ(httpStatus(a.port(), "/v1/records", token, &answer), 401);
    EXPECT_NE(answer.find("SessionExpired"), std::string::npos) << answer;
    EXPECT_EQ(httpStatus(b.port(), "/v1/records", token), 401);
}

INSTANTIATE_TEST_SUITE_P(, SharedSessionTest, testing::Values(Backend::SQLite, Backend::PostgreSQL),
                         [](const testing::TestParamInfo<Backend>& info) {
                             return std::string(info.param == Backend::SQLite ? "SQLite" : "PostgreSQL");
                         });

}  // namespace
