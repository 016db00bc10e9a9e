// How a real qnmrprce-server ends on SIGTERM: a batch in flight gets its answer and the process
// exits 0 soon after; a second signal ends it at once (143); work that outlives the grace time
// does not keep the process alive past grace plus a few seconds (it exits 0 when the work
// stopped, 1 when it gave up on it, naming it in the log). The bounds are generous: they prove
// that it stopped, not how fast.
#include "platform/data/wire/Batch.h"
#include "platform/rtl/DateTime.h"
#include "tests/perf/PerfFixture.h"
#include "tests/perf/ServerProcess.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <csignal>
#include <future>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// Runs until the free-query time limit (30 s) on the demo data: a cross join of the bases.
const QString kEndlessQuery = QStringLiteral("SELECT count(*) AS n FROM nm_baspr a, nm_baspr b WHERE a.val_base < b.val_base");

// The provision of every contract of the demo data for one month, repeated to about count items
// (some 12 MB of JSON at 30,000, with an answer of a row an item: a long batch, within the
// server's memory budget).
QVector<BatchItem> longBatch(int count)
{
    QVector<BatchItem> items;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("contracts"));
        db.setDatabaseName(perf::demoDatabase());
        EXPECT_TRUE(db.open());
        QSqlQuery q(db);
        EXPECT_TRUE(q.exec(QStringLiteral("SELECT cod_empr, cod_empl, nro_cont FROM nm_contr")));
        while (q.next())
            items.append(BatchItem::records(
                QStringLiteral("DtsPNmPropa"),
                {{QStringLiteral("CODEMPR"), TFieldType::ftInteger, Variant::fromInteger(q.value(0).toInt())},
                 {QStringLiteral("CODEMPL"), TFieldType::ftFloat, Variant::fromDouble(q.value(1).toDouble())},
                 {QStringLiteral("NROCONT"), TFieldType::ftString, Variant(q.value(2).toString())},
                 {QStringLiteral("CODPROV"), TFieldType::ftInteger, Variant::fromInteger(1)},
                 {QStringLiteral("FECINIC"), TFieldType::ftDate, Variant::fromDate(EncodeDate(2024, 6, 1))},
                 {QStringLiteral("FECFINA"), TFieldType::ftDate, Variant::fromDate(EncodeDate(2024, 6, 30))}}));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("contracts"));
    const QVector<BatchItem> once = items;
    while (items.size() < count) items += once;
    return items;
}

// The endless query on a client of its own; the future ends with its error.
std::future<void> endlessQuery(const QString& address)
{
    return std::async(std::launch::async, [address] {
        perf::httpClient(address, 120000)->getRecords(perf::demoUser(), QStringLiteral("DtsPTemporal"), kEndlessQuery, {});
    });
}

TEST(ShutdownTest, SigtermLetsTheBatchInFlightFinishAndExitsZero)
{
    ServerProcess server(perf::demoDatabase(), {QStringLiteral("--grace"), QStringLiteral("20")});
    server.start();
    const QVector<BatchItem> items = longBatch(30000);
    const auto client = perf::httpClient(server.address(), 120000);
    client->getRecords(perf::demoUser(), QStringLiteral("DtsPError"), {}, {});  // logged in before the batch
    auto batch = std::async(std::launch::async, [&] { return client->batch(perf::demoUser(), {}, items); });
    ASSERT_EQ(batch.wait_for(300ms), std::future_status::timeout) << "the batch ended before the signal";

    server.signal(SIGTERM);
    EXPECT_EQ(batch.get().size(), items.size()) << "the batch in flight got no whole answer";
    ASSERT_TRUE(server.waitForExit(30000)) << "still running after the grace time";
    EXPECT_EQ(server.exitCode(), 0) << server.errorOutput().toStdString();
}

TEST(ShutdownTest, ASecondSignalEndsTheServerAtOnce)
{
    ServerProcess server(perf::demoDatabase(), {QStringLiteral("--grace"), QStringLiteral("60")});
    server.start();
    auto query = endlessQuery(server.address());
    std::this_thread::sleep_for(500ms);

    server.signal(SIGTERM);
    EXPECT_FALSE(server.waitForExit(1000)) << "the first signal did not wait for the running query";
    server.signal(SIGTERM);
    ASSERT_TRUE(server.waitForExit(10000)) << "the second signal did not end it";
    EXPECT_EQ(server.exitCode(), 128 + SIGTERM);
    EXPECT_THROW(query.get(), AppServerError);
}

TEST(ShutdownTest, WorkOutlivingTheGraceTimeDoesNotKeepTheServerUp)
{
    ServerProcess server(perf::demoDatabase(), {QStringLiteral("--grace"), QStringLiteral("1")});
    server.start();
    auto query = endlessQuery(server.address());
    std::this_thread::sleep_for(500ms);

    server.signal(SIGTERM);
    // One second of grace and three to settle; the query alone would run for 30.
    ASSERT_TRUE(server.waitForExit(15000)) << "the server waited for the query";
    const QString log = server.errorOutput();
    EXPECT_TRUE(server.exitCode() == 0 || server.exitCode() == 1) << server.exitCode();
    if (server.exitCode() == 1) {
        EXPECT_TRUE(log.contains(QStringLiteral("/v1/records"))) << "the log does not name what still ran: " << log.toStdString();
    }
    EXPECT_THROW(query.get(), AppServerError);
}

}  // namespace
