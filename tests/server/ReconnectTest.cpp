// PostgreSQL dropping the server's connections (a restart, an administrator ending sessions):
// the next provider request, free query, login and session lookup open new connections and
// answer.
#include "tests/server/ServerFixture.h"

#include "server/LocalAppServer.h"

#include <QSqlQuery>

namespace {

class ReconnectTest : public ServerTest {
protected:
    // Ends every session on the test database but the fixture's own.
    void dropServerConnections()
    {
        QSqlQuery q(database().owner().db());
        ASSERT_TRUE(q.exec("SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity"
                           " WHERE datname = current_database() AND pid <> pg_backend_pid()"));
        ASSERT_TRUE(q.next());
        ASSERT_GE(q.value(0).toInt(), 2);  // the owner and the reader connection
    }
};

TEST_P(ReconnectTest, DroppedConnectionsAreOpenedAgain)
{
    const QVector<ParamValue> company{integerParam("codempr", 1)};
    const QString lookup = QStringLiteral("select cod_prov, nom_prov from nm_bepro where cod_empr = 1");
    ASSERT_EQ(records("DtsPNmParco", company).rows.size(), 1);
    ASSERT_EQ(records("DtsPTemporal", {}, lookup).rows.size(), 5);

    ASSERT_NO_FATAL_FAILURE(dropServerConnections());
    EXPECT_EQ(records("DtsPNmParco", company).rows.size(), 1);
    EXPECT_EQ(records("DtsPTemporal", {}, lookup).rows.size(), 5);
}

// A login is often the first request after the database came back: the check of the password
// opens the connection again too, and a wrong password is still just that.
TEST_P(ReconnectTest, ALoginAfterDroppedConnectionsIsChecked)
{
    const QVector<ParamValue> company{integerParam("codempr", 1)};
    ASSERT_EQ(records("DtsPNmParco", company).rows.size(), 1);
    ASSERT_EQ(records("DtsPTemporal", {}, "select 1 as a").rows.size(), 1);
    ASSERT_NO_FATAL_FAILURE(dropServerConnections());
    try {
        server().getRecords({kTestUser, QStringLiteral("equivocada")}, "DtsPNmParco", {}, company);
        ADD_FAILURE() << "records were given";
    } catch (const AppServerError& e) {
        EXPECT_EQ(int(e.kind), int(AppServerErrorKind::Unauthorized)) << e.Message.toStdString();
    }
    EXPECT_EQ(records("DtsPNmParco", company).rows.size(), 1);
}

// The session store keeps prepared statements on the owner connection: they go with the old
// connection, and the sessions, committed in the database, are found on the new one.
TEST_P(ReconnectTest, SessionsHoldAcrossDroppedConnections)
{
    LocalAppServer local(database().target());
    const UserInfo user = local.authenticate(who());
    const QString token = local.openSession(user);
    ASSERT_TRUE(local.sessionUser(token));
    ASSERT_EQ(records("DtsPTemporal", {}, "select 1 as a").rows.size(), 1);  // the reader connection too

    ASSERT_NO_FATAL_FAILURE(dropServerConnections());
    const auto found = local.sessionUser(token);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->code, user.code);
    const QString second = local.openSession(user);
    local.closeSession(token);
    EXPECT_FALSE(local.sessionUser(token));
    EXPECT_TRUE(local.sessionUser(second));
}

// SQLite has no connections a server could drop.
INSTANTIATE_TEST_SUITE_P(, ReconnectTest, testing::Values(ServerCase{Backend::PostgreSQL, TransportKind::Embedded}), serverCaseName);

}  // namespace
