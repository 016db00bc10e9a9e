// The HTTP service's health check and shutdown against real sockets on loopback: health is 503
// while no database worker can take a request within a second and 200 again once one can, and
// large requests leave a worker to small ones;
// a shutdown closes the listener and idle connections, answers requests that arrive meanwhile
// 503, lets a running request finish, and at the end of the grace time stops a run's batch and
// turns away a request still waiting for a worker; the read runs end with the service (on PostgreSQL no
// session of theirs is left idle in a transaction). The signal handling and the exit codes are
// tested on the real process (tests/perf/ShutdownTest.cpp).
#include "tests/server/ServerFixture.h"

#include "platform/data/wire/Transport.h"
#include "platform/data/wire/WireJson.h"
#include "server/AnswerBudget.h"
#include "tests/server/RawHttp.h"

#include <QSqlQuery>
#include <future>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Holds its database worker for a few seconds on the small demo data (millions of rows of a
// cross join counted), then answers one row.
const QString kSlowQuery = QStringLiteral(
    "SELECT count(*) AS n FROM nm_baspr a, nm_baspr b, nm_contr c WHERE c.rowid <= 6 AND a.val_base + c.nro_cont < b.val_base");

std::string status(const std::string& answer) { return answer.substr(0, answer.find("\r\n")); }

std::string health(RawConnection& c, std::chrono::milliseconds wait = 10s)
{
    c.send("GET /v1/health HTTP/1.1\r\nHost: x\r\n\r\n");
    return c.answer(wait);
}

// The slow query on a client of its own; the future holds its answer or its error.
std::future<Packet> slowQuery(const QString& address)
{
    return std::async(std::launch::async, [address] {
        const auto client = openTransport(ConnectionTarget{QStringLiteral("http"), address, QStringLiteral("NOMINA"), 60000});
        return client->getRecords({kTestUser, kTestPassword}, QStringLiteral("DtsPTemporal"), kSlowQuery, {});
    });
}

// One database worker and deadlines long enough that only the behaviour under test cuts.
HttpServiceOptions oneWorker(const TestDatabase& db)
{
    HttpServiceOptions o = LoopbackServer::testOptions(db.target());
    o.dbWorkers = 1;
    o.timeoutSeconds = 30;
    o.keepAliveSeconds = 30;
    return o;
}

TEST(HttpHealthTest, UnavailableWhileNoWorkerIsFreeAndHealthyAgainAfter)
{
    TestDatabase db(Backend::SQLite);
    LoopbackServer server(oneWorker(db));
    RawConnection c(server.port());
    EXPECT_EQ(status(health(c)), "HTTP/1.1 200 OK");

    auto slow = slowQuery(server.address());
    std::this_thread::sleep_for(500ms);
    ASSERT_EQ(slow.wait_for(0ms), std::future_status::timeout) << "the query ended before the check";
    const auto asked = Clock::now();
    const std::string busy = health(c);
    EXPECT_EQ(status(busy), "HTTP/1.1 503 Service Unavailable") << busy;
    EXPECT_NE(busy.find("\"Unavailable\""), std::string::npos) << busy;
    EXPECT_NE(busy.find("ocupado"), std::string::npos) << busy;
    EXPECT_LT(Clock::now() - asked, 5s) << "the check waited for the worker instead of about a second";
    ASSERT_EQ(slow.wait_for(0ms), std::future_status::timeout) << "the query ended during the check";

    EXPECT_EQ(slow.get().rows.size(), 1);
    EXPECT_EQ(status(health(c)), "HTTP/1.1 200 OK") << "the same kept-alive connection, once the worker is free";
}

// Large requests (a large body) may hold all workers but one: with two workers and three large
// slow requests waiting, a small one still finds a worker, and health stays 200.
TEST(HttpHealthTest, LargeRequestsLeaveAWorkerToSmallOnes)
{
    TestDatabase db(Backend::SQLite);
    HttpServiceOptions o = oneWorker(db);
    o.dbWorkers = 2;
    LoopbackServer server(o);
    const std::string token = httpLogin(server.port(), kTestUser, kTestPassword);
    ASSERT_FALSE(token.empty());
    // The slow query, padded with blanks past the size of a large body.
    const std::string large = "{\"provider\":\"DtsPTemporal\",\"commandText\":\"" + kSlowQuery.toStdString() + "\"" +
                              std::string(300 << 10, ' ') + "}";
    std::vector<std::unique_ptr<RawConnection>> held;
    for (int i = 0; i < 3; ++i) {
        held.push_back(std::make_unique<RawConnection>(server.port()));
        held.back()->send(post("/v1/records", large, "Authorization: Bearer " + token + "\r\n"));
    }
    std::this_thread::sleep_for(500ms);
    ASSERT_FALSE(held.front()->readable()) << held.front()->answer(1s);
    RawConnection c(server.port());
    EXPECT_EQ(status(health(c)), "HTTP/1.1 200 OK");
    EXPECT_FALSE(held.back()->readable()) << "the check was not the one that waited";
    for (auto& h : held) EXPECT_EQ(status(h->answer(60s)), "HTTP/1.1 200 OK");
}

TEST(HttpShutdownTest, TheRunningRequestFinishesWhileNewOnesAreTurnedAway)
{
    TestDatabase db(Backend::SQLite);
    LoopbackServer server(oneWorker(db));
    RawConnection idle(server.port());
    EXPECT_EQ(status(health(idle)), "HTTP/1.1 200 OK");
    RawConnection halfway(server.port());
    halfway.send("GET /v1/health HTTP/1.1\r\nHost: x\r\n");

    auto slow = slowQuery(server.address());
    std::this_thread::sleep_for(500ms);
    ASSERT_EQ(slow.wait_for(0ms), std::future_status::timeout) << "the query ended before the shutdown";
    const auto began = Clock::now();
    auto stopped = std::async(std::launch::async, [&] { return server.shutdown(60s); });

    EXPECT_TRUE(idle.closedByServer(5s)) << "an idle kept-alive connection stayed open";
    EXPECT_FALSE(RawConnection(server.port()).connected()) << "the listener still takes connections";
    halfway.send("\r\n");
    const std::string turnedAway = halfway.answer(10s);
    EXPECT_EQ(status(turnedAway), "HTTP/1.1 503 Service Unavailable") << turnedAway;
    EXPECT_NE(turnedAway.find("El servidor se está deteniendo; inténtelo de nuevo"), std::string::npos) << turnedAway;
    EXPECT_NE(turnedAway.find("\"Unavailable\""), std::string::npos) << turnedAway;
    EXPECT_TRUE(halfway.closedByServer(5s));

    EXPECT_EQ(slow.get().rows.size(), 1) << "the running request did not get its answer";
    ASSERT_EQ(stopped.wait_for(30s), std::future_status::ready) << "the shutdown waited for its whole grace time";
    EXPECT_TRUE(stopped.get());
    EXPECT_LT(Clock::now() - began, 40s);
}

// A request still waiting for a worker at the end of the grace time never runs: it is told that
// the server is stopping.
TEST(HttpShutdownTest, ARequestStillWaitingForAWorkerIsTurnedAway)
{
    TestDatabase db(Backend::SQLite);
    LoopbackServer server(oneWorker(db));
    auto slow = slowQuery(server.address());
    std::this_thread::sleep_for(500ms);
    // The health check waits up to a second for the worker: the shutdown comes first.
    RawConnection waiting(server.port());
    waiting.send("GET /v1/health HTTP/1.1\r\nHost: x\r\n\r\n");
    std::this_thread::sleep_for(200ms);
    ASSERT_EQ(slow.wait_for(0ms), std::future_status::timeout) << "the query ended before the shutdown";
    auto stopped = std::async(std::launch::async, [&] { return server.shutdown(0ms); });
    const std::string turnedAway = waiting.answer(10s);
    EXPECT_EQ(status(turnedAway), "HTTP/1.1 503 Service Unavailable") << turnedAway;
    EXPECT_NE(turnedAway.find("El servidor se está deteniendo; inténtelo de nuevo"), std::string::npos) << turnedAway;
    EXPECT_EQ(stopped.wait_for(60s), std::future_status::ready);
    try {
        slow.get();  // answered, or stopped where the query listens to a stop
    } catch (const AppServerError&) {
    }
}

class ReadRunShutdownTest : public testing::TestWithParam<Backend> {};

TEST_P(ReadRunShutdownTest, RunsEndWithTheService)
{
    if (!TestDatabase::available(GetParam())) GTEST_SKIP() << "QX_PG_CONN is not set";
    TestDatabase db(GetParam());
    LoopbackServer server(LoopbackServer::testOptions(db.target()));
    const auto client = openTransport(ConnectionTarget{QStringLiteral("http"), server.address(), QStringLiteral("NOMINA"), 10000});
    const RunInfo run = client->beginRun({kTestUser, kTestPassword});
    EXPECT_EQ(client->batch({kTestUser, kTestPassword}, run.id, {BatchItem::records("DtsPNmParco", {integerParam("codempr", 1)})}).size(), 1);

    const QString idleInTransaction = QStringLiteral(
        "SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() AND state = 'idle in transaction'");
    if (GetParam() == Backend::PostgreSQL) {
        EXPECT_EQ(db.count(idleInTransaction), 1) << "the run holds no snapshot";
    }
    EXPECT_TRUE(server.shutdown(5s));
    if (GetParam() == Backend::PostgreSQL) {
        // The server closed the run's connection; its backend goes as soon as it reads the close.
        const auto until = Clock::now() + 10s;
        while (db.count(idleInTransaction) > 0 && Clock::now() < until) std::this_thread::sleep_for(50ms);
        EXPECT_EQ(db.count(idleInTransaction), 0) << "a read run's transaction outlived the server";
    }
}

// At the end of the grace time a run's batch still reading is stopped through its request's
// control and told that the server is stopping; the shutdown does not wait for the batch.
TEST_P(ReadRunShutdownTest, ABatchStillReadingAtTheEndOfTheGraceIsStopped)
{
    if (!TestDatabase::available(GetParam())) GTEST_SKIP() << "QX_PG_CONN is not set";
    TestDatabase db(GetParam());
    LoopbackServer server(oneWorker(db));
    QVector<BatchItem> items;
    {
        QSqlQuery q(db.owner().db());
        ASSERT_TRUE(q.exec("SELECT cod_empr, cod_empl, nro_cont FROM nm_contr"));
        while (q.next())
            items.append(BatchItem::records("DtsPNmPropa", {integerParam("CODEMPR", q.value(0).toInt()), floatParam("CODEMPL", q.value(1).toDouble()),
                                                            stringParam("NROCONT", q.value(2).toString()), integerParam("CODPROV", 1),
                                                            dateParam("FECINIC", 2024, 2, 1), dateParam("FECFINA", 2024, 2, 29)}));
    }
    while (items.size() < 50000) items += items.mid(0, 40);
    const auto reader = openTransport(ConnectionTarget{QStringLiteral("http"), server.address(), QStringLiteral("NOMINA"), 120000});
    const RunInfo run = reader->beginRun({kTestUser, kTestPassword});
    auto reading = std::async(std::launch::async, [&] { return reader->batch({kTestUser, kTestPassword}, run.id, items); });
    // On a worker once its parsed form is charged (more than the body alone) to the budget.
    const qint64 body = wire::batchRequest(run.id, items).size();
    const auto until = Clock::now() + 30s;
    while (AnswerCharge::budgetInUse() <= 2 * body && reading.wait_for(0ms) == std::future_status::timeout && Clock::now() < until)
        std::this_thread::sleep_for(1ms);
    ASSERT_EQ(reading.wait_for(0ms), std::future_status::timeout) << "the batch ended before the shutdown";

    const auto began = Clock::now();
    EXPECT_TRUE(server.shutdown(0ms));
    EXPECT_LT(Clock::now() - began, 10s);
    try {
        reading.get();
        ADD_FAILURE() << "the batch was not stopped";
    } catch (const AppServerError& e) {
        EXPECT_EQ(e.Message.toStdString(), "El servidor se está deteniendo; inténtelo de nuevo");
    }
}

INSTANTIATE_TEST_SUITE_P(, ReadRunShutdownTest, testing::Values(Backend::SQLite, Backend::PostgreSQL),
                         [](const testing::TestParamInfo<Backend>& info) {
                             return std::string(info.param == Backend::SQLite ? "SQLite" : "PostgreSQL");
                         });

}  // namespace
