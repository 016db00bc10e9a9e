// The bounds of one request's work in-process, on SQLite and PostgreSQL, under a
// RequestControl as the HTTP service's workers run each request: a batch whose statement would
// run on is stopped within a second of its request's deadline, or of a stop from outside (the
// client went away), with the request's error, and the server's connection then answers the
// next request at once (no interrupt is left behind). The statement runs long on SQLite
// because the help table holds a million rows; on PostgreSQL because another session holds a
// lock on it, so only the cancel request can end it. And 10,000 worked-days calls over the
// whole calendar answer well within a deadline.
#include "tests/server/ServerFixture.h"

#include "platform/rtl/DateTime.h"
#include "server/LocalAppServer.h"
#include "server/RequestControl.h"

#include <QSqlError>
#include <QSqlQuery>
#include <cmath>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

class RequestBoundsTest : public ServerTest {
protected:
    void fillHelpTable()
    {
        exec(database().owner(), GetParam().backend == Backend::SQLite
                                     ? "WITH RECURSIVE g(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM g WHERE n < 1000000) "
                                       "INSERT INTO gn_ayuda SELECT 'P' || n, 'https://ayuda.example/' || n FROM g"
                                     : "INSERT INTO gn_ayuda SELECT 'P' || n, 'https://ayuda.example/' || n FROM generate_series(1, 1000000) n");
    }

    static void exec(SqlConnection& connection, const QString& sql)
    {
        QSqlQuery q(connection.db());
        ASSERT_TRUE(q.exec(sql)) << q.lastError().text().toStdString();
    }

    // On PostgreSQL, a session of its own holding the help table until the test ends.
    std::unique_ptr<SqlConnection> lockHelpTable()
    {
        if (GetParam().backend != Backend::PostgreSQL) return nullptr;
        auto blocker = std::make_unique<SqlConnection>(DatabaseTarget::parse(database().target()), ConnectionRole::Owner);
        exec(*blocker, "BEGIN");
        exec(*blocker, "LOCK TABLE gn_ayuda IN ACCESS EXCLUSIVE MODE");
        return blocker;
    }

    static QVector<BatchItem> helpLookups(int count)
    {
        const BatchItem item = BatchItem::invoke("BuscarPathProgramaArreglo", {Variant::array({Variant("\"P7\"")}), Variant(""),
                                                                               Variant(), Variant(), Variant()});
        return QVector<BatchItem>(count, item);
    }
};

TEST_P(RequestBoundsTest, ABatchWhoseStatementRunsOnIsStoppedWithinASecond)
{
    struct Case {
        const char* name;
        std::chrono::milliseconds deadline;  // from the start
        std::optional<RequestControl::Stop> stopAt700ms;
        AppServerErrorKind kind;
    };
    const Case cases[] = {
        {"at its deadline", 700ms, std::nullopt, AppServerErrorKind::Timeout},
        {"when its client goes away", 60000ms, RequestControl::Stop::ClientGone, AppServerErrorKind::Unavailable},
        {"when the server stops", 60000ms, RequestControl::Stop::ShuttingDown, AppServerErrorKind::Unavailable},
    };
    fillHelpTable();
    LocalAppServer server(database().target());
    const UserInfo user = server.authenticate(who());
    const auto blocker = lockHelpTable();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto started = Clock::now();
        RequestControl control(started + c.deadline);
        std::thread outside([&] {
            if (!c.stopAt700ms) return;
            std::this_thread::sleep_until(started + 700ms);
            control.stop(*c.stopAt700ms);
        });
        try {
            RequestControl::Scope scope(&control);
            server.readBatch(user, {}, helpLookups(10000));
            ADD_FAILURE() << "the batch ran to its end";
        } catch (const AppServerError& e) {
            EXPECT_EQ(int(e.kind), int(c.kind)) << e.Message.toStdString();
        }
        outside.join();
        EXPECT_LT(Clock::now() - started, 700ms + 1500ms);
    }
    // The connection is in order for the next request: on the PostgreSQL one a cancel that came
    // late, on SQLite's an interrupt left set, would fail it.
    RequestControl next(Clock::now() + 10s);
    RequestControl::Scope scope(&next);
    EXPECT_EQ(server.records(user, "DtsPNmParco", {}, {integerParam("codempr", 1)}).rows.size(), 1);
}

TEST_P(RequestBoundsTest, WorkedDaysOverTheWholeCalendarAnswerWithinADeadline)
{
    LocalAppServer server(database().target());
    const UserInfo user = server.authenticate(who());
    const Variant period = Variant::array({Variant::fromDate(MinDateTime), Variant::fromDate(std::trunc(MaxDateTime)), Variant("R"),
                                           Variant("S"), Variant("S"), Variant::fromDouble(0), Variant::fromDouble(0)});
    const QVector<BatchItem> items(10000, BatchItem::invoke("PNmDiasTrabajados", {period, Variant(), Variant("")}));
    RequestControl control(Clock::now() + 10s);
    RequestControl::Scope scope(&control);
    const QVector<BatchResult> results = server.readBatch(user, {}, items);
    ASSERT_EQ(results.size(), items.size());
    // 3,652,059 days from 0001-01-01 to 9999-12-31, 521,722 of them Sundays.
    for (const BatchResult& r : results) ASSERT_EQ(r.args.value(1).elements().value(0).toDouble(), 3652059 - 521722);
}

INSTANTIATE_TEST_SUITE_P(, RequestBoundsTest, embeddedServerCases(), serverCaseName);

}  // namespace
