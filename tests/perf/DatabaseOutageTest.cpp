// PostgreSQL going away under a running qnmrprce-server: restarted between two rounds of
// requests and in the middle of them, stopped for 10 s, and the server's own sessions ended by
// pg_terminate_backend. The server must stay up; while the database is away each request either
// is answered right or fails with "La base de datos no está disponible"; once it is back every
// request is answered right without restarting the server, and a session opened before the
// fault still holds. Stops and starts the cluster of scripts/start-postgres.sh
// (QX_PG_CTL_COMMAND), so ctest runs these tests alone; skipped without it or QX_PG_CONN.
#include "platform/data/wire/WireJson.h"
#include "platform/rtl/DateTime.h"
#include "tests/perf/PerfFixture.h"
#include "tests/perf/ServerProcess.h"
#include "tests/server/ServerFixture.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QSqlQuery>
#include <atomic>
#include <gtest/gtest.h>
#include <iostream>
#include <thread>

namespace {

using namespace perf;

constexpr int kClients = 3;
constexpr int kBatchContracts = 8;

ParamValue param(const char* name, TFieldType type, const Variant& value) { return {QString::fromLatin1(name), type, value}; }

// A step of a round: one request, or a few that stand or fall together, and its answers in
// wire form. A batch item's error is raised as the step's.
struct Step {
    const char* name;
    std::function<QByteArray(AppServer&)> run;
    bool readRun = false;  // begins and ends a read run
};

QByteArray batchAnswer(const QVector<BatchItem>& items, const QVector<BatchResult>& results)
{
    for (const BatchResult& r : results)
        if (r.error) throw AppServerError(AppServerErrorKind(r.error->kind), r.error->message);
    return wire::batchAnswer(items, results);
}

class DatabaseOutageTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (!TestDatabase::available(Backend::PostgreSQL)) GTEST_SKIP() << "QX_PG_CONN is not set";
        if (qEnvironmentVariableIsEmpty("QX_PG_CTL_COMMAND"))
            GTEST_SKIP() << "QX_PG_CTL_COMMAND is not set (scripts/start-postgres.sh sets it for its own cluster)";
        DemoOptions demo = TestDatabase::smallDemo();
        demo.user = demoUser().user;
        demo.password = demoUser().password;
        db_ = std::make_unique<TestDatabase>(Backend::PostgreSQL, demo);
        server_ = std::make_unique<ServerProcess>(db_->target(), QStringList{QStringLiteral("--db-workers"), QStringLiteral("3")});
        server_->start();
        plan_.maxContracts = 20;

        const auto client = httpClient(server_->address());
        items_ = batchItems(*client);
        ASSERT_EQ(items_.size(), 2 + 2 * kBatchContracts);  // the demo's company 1 has the contracts
        session_ = httpLogin(server_->port(), demoUser().user, demoUser().password);
        ASSERT_FALSE(session_.empty());
        for (const Step& step : steps()) reference_.append(step.run(*client));
    }

    void TearDown() override
    {
        if (!db_) return;  // skipped
        if (server_ && HasFailure()) std::cerr << "qnmrprce-server:\n" << server_->errorOutput().right(4000).toStdString();
        // A test that failed in the middle of an outage leaves the cluster for the next one.
        if (QProcess::execute(qEnvironmentVariable("QX_PG_CTL_COMMAND"), {QStringLiteral("status")}) != 0)
            pgCtl({QStringLiteral("start"), QStringLiteral("-w")});
    }

    static void pgCtl(const QStringList& arguments)
    {
        ASSERT_EQ(QProcess::execute(qEnvironmentVariable("QX_PG_CTL_COMMAND"), arguments), 0) << arguments.join(' ').toStdString();
    }

    // The per-contract reads of the first contracts of company 1, a lookup and a method call.
    QVector<BatchItem> batchItems(AppServer& client)
    {
        const Packet contracts = client.getRecords(
            demoUser(), QStringLiteral("DtsPTemporal"),
            QStringLiteral("select cod_empl, nro_cont from nm_contr where cod_empr = 1 order by cod_empl, nro_cont"), {});
        const Variant company = Variant::fromInteger(1);
        const TDateTime from = EncodeDate(2024, 3, 1), to = EncodeDate(2024, 3, 31);
        QVector<BatchItem> items{BatchItem::records(QStringLiteral("DtsPNmParco"), {param("codempr", TFieldType::ftSmallint, company)})};
        for (int i = 0; i < std::min<int>(kBatchContracts, int(contracts.rows.size())); ++i) {
            const QVector<ParamValue> contractPeriod{
                param("CODEMPR", TFieldType::ftSmallint, company),
                param("CODEMPL", TFieldType::ftFloat, Variant::fromDouble(contracts.rows[i][0].toDouble())),
                param("NROCONT", TFieldType::ftString, Variant(contracts.rows[i][1].toString())),
                param("CODPROV", TFieldType::ftSmallint, Variant::fromInteger(1)),
                param("FECINIC", TFieldType::ftDateTime, Variant::fromDate(from)),
                param("FECFINA", TFieldType::ftDateTime, Variant::fromDate(to))};
            items.append(BatchItem::records(QStringLiteral("DtsPNmPropa"), contractPeriod));
            items.append(BatchItem::records(QStringLiteral("DtsPNmBasPr"), contractPeriod));
        }
        items.append(BatchItem::invoke(QStringLiteral("PNmDiasTrabajados"),
                                       {Variant::array({Variant::fromDate(from), Variant::fromDate(to), Variant(QStringLiteral("C")),
                                                        Variant(QStringLiteral("N")), Variant(QStringLiteral("S")),
                                                        Variant::fromDouble(0), Variant::fromDouble(0)}),
                                        Variant(), Variant(QString())}));
        return items;
    }

    // What a report asks of the server: a run's lookups, free queries and per-contract reads
    // one by one (the client logs in by itself), and batches outside a read run and in one.
    QVector<Step> steps() const
    {
        return {
            {"report requests",
             [this](AppServer& client) { return runReportRequests(client, demoUser(), plan_).answers.join('\n'); }},
            {"batch", [this](AppServer& client) { return batchAnswer(items_, client.batch(demoUser(), {}, items_)); }},
            {"read run",
             [this](AppServer& client) {
                 const RunInfo run = client.beginRun(demoUser());
                 QByteArray answer;
                 try {
                     answer = batchAnswer(items_, client.batch(demoUser(), run.id, items_));
                 } catch (const AppServerError&) {
                     try {
                         client.endRun(demoUser(), run.id);
                     } catch (const AppServerError&) {  // the step's error is the batch's
                     }
                     throw;
                 }
                 client.endRun(demoUser(), run.id);
                 return answer;
             },
             true},
        };
    }

    // Runs every step once on client (those of read runs only withReadRuns): each must give the
    // undisturbed answers or fail with the database's unavailability. Returns how many failed.
    int checkedRound(AppServer& client, bool withReadRuns = true) const
    {
        int failed = 0;
        const QVector<Step> all = steps();
        for (int i = 0; i < all.size(); ++i) {
            if (all[i].readRun && !withReadRuns) continue;
            try {
                EXPECT_EQ(all[i].run(client), reference_[i]) << all[i].name;
            } catch (const AppServerError& e) {
                ++failed;
                EXPECT_EQ(e.kind, AppServerErrorKind::Unavailable) << all[i].name << ": " << e.Message.toStdString();
                EXPECT_TRUE(e.Message.contains(QString::fromUtf8(kDatabaseUnavailable))) << all[i].name << ": " << e.Message.toStdString();
            }
        }
        return failed;
    }

    // Runs fault while kClients clients send checked rounds; they go on until the fault is
    // done and then finish their round. Only the first client reads in read runs: runs ended
    // at the same moment by two clients can make ReadRuns join one run's thread twice, a fault
    // of their own that would hang the server whatever the database does.
    void underRequests(const std::function<void()>& fault) const
    {
        std::atomic<int> rounds{0};
        std::atomic<bool> faultDone{false};
        std::vector<std::thread> clients;
        for (int c = 0; c < kClients; ++c)
            clients.emplace_back([&, c] {
                const auto client = httpClient(server_->address());
                while (!faultDone) {
                    checkedRound(*client, c == 0);
                    ++rounds;
                }
            });
        while (rounds == 0) std::this_thread::yield();  // the clients are into their requests
        fault();
        faultDone = true;
        for (std::thread& t : clients) t.join();
    }

    // After the fault: the same server answers every request of a new client right, and the
    // session opened before the fault holds.
    void expectServingAsBefore() const
    {
        const auto client = httpClient(server_->address());
        EXPECT_EQ(checkedRound(*client), 0);
        EXPECT_EQ(httpStatus(server_->port(), "/v1/records", session_), 200);
    }

    void terminateServerBackends() const
    {
        SqlConnection admin(DatabaseTarget::parse(QStringLiteral("postgresql:") + qEnvironmentVariable("QX_PG_CONN")),
                            ConnectionRole::Owner);
        QSqlQuery q(admin.db());
        q.prepare(QStringLiteral("SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity"
                                 " WHERE datname = ? AND pid <> pg_backend_pid()"));
        q.addBindValue(DatabaseTarget::parse(db_->target()).option(QStringLiteral("dbname")));
        ASSERT_TRUE(q.exec() && q.next());
        EXPECT_GE(q.value(0).toInt(), 2);  // at least one worker's owner and reader connections
    }

    std::unique_ptr<TestDatabase> db_;
    std::unique_ptr<ServerProcess> server_;
    ReportRequestPlan plan_;
    QVector<BatchItem> items_;
    std::string session_;
    QVector<QByteArray> reference_;  // the undisturbed answers of each step
};

TEST_F(DatabaseOutageTest, RestartBetweenRoundsIsNotNoticed)
{
    pgCtl({QStringLiteral("restart"), QStringLiteral("-m"), QStringLiteral("fast"), QStringLiteral("-w")});
    expectServingAsBefore();
}

TEST_F(DatabaseOutageTest, RestartUnderRequestsFailsSomeWithOneMessageAndThenNone)
{
    underRequests([] { pgCtl({QStringLiteral("restart"), QStringLiteral("-m"), QStringLiteral("fast"), QStringLiteral("-w")}); });
    expectServingAsBefore();
}

TEST_F(DatabaseOutageTest, TerminatedBackendsUnderRequestsAreOpenedAgain)
{
    underRequests([this] { terminateServerBackends(); });
    expectServingAsBefore();
}

// While the database is stopped every request fails with the one message (a refused connection
// costs no wait); once it is started, the first request is answered.
TEST_F(DatabaseOutageTest, TenSecondsWithoutTheDatabaseThenBack)
{
    const auto client = httpClient(server_->address());
    pgCtl({QStringLiteral("stop"), QStringLiteral("-m"), QStringLiteral("fast"), QStringLiteral("-w")});
    QElapsedTimer down;
    down.start();
    while (down.elapsed() < 10000) {
        EXPECT_EQ(checkedRound(*client), int(steps().size()));
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    pgCtl({QStringLiteral("start"), QStringLiteral("-w")});
    expectServingAsBefore();
}

}  // namespace
