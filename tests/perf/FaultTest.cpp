// Faults under a report's requests, on a real qnmrprce-server over loopback: the server killed
// in the middle of the run, a server that stops answering, and its database locked, wiped or
// removed.
// Each fault must end the run with one clear error that names what failed, leave the server
// (or, after a kill, its restart) serving, and the next run must give exactly the answers of
// an undisturbed run.
#include "tests/perf/PerfFixture.h"
#include "tests/perf/ServerProcess.h"
#include "server/DatabaseTarget.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

constexpr int kBreakAtContract = 20;

class FaultTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A copy of its own, since some tests lock or wipe it.
        ASSERT_TRUE(QFile::copy(perf::demoDatabase(), database_));
        plan_.maxContracts = 60;
        ASSERT_GT(expected().contractsWithProvision, 0);
    }

    const ReportTranscript& expected() const { return perf::expectedTranscript(plan_); }

    // Runs the report's requests with fault() done before contract kBreakAtContract; returns
    // the error the run ended with, or fails the test when it ended without one.
    AppServerError runBrokenAt(AppServer& client, const std::function<void()>& fault)
    {
        try {
            runReportRequests(client, perf::demoUser(), plan_, [&](int contract) {
                if (contract == kBreakAtContract) fault();
            });
        } catch (const AppServerError& e) {
            return e;
        }
        ADD_FAILURE() << "the run ended without an error";
        return AppServerError(AppServerErrorKind::Internal, QString());
    }

    void expectUndisturbedRun(AppServer& client)
    {
        EXPECT_EQ(runReportRequests(client, perf::demoUser(), plan_).answers, expected().answers);
    }

    QTemporaryDir dir_;
    const QString database_ = dir_.filePath(QStringLiteral("faults.db"));
    ReportRequestPlan plan_;
};

TEST_F(FaultTest, ServerKilledMidRunIsNamedAndTheRunAfterItsRestartIsWhole)
{
    ServerProcess server(database_);
    server.start();
    const auto client = perf::httpClient(server.address());

    const AppServerError e = runBrokenAt(*client, [&] { server.kill(); });
    EXPECT_EQ(e.kind, AppServerErrorKind::Unavailable);
    EXPECT_TRUE(e.Message.contains(server.address())) << e.Message.toStdString();

    // Still down: the same clear error, at once.
    EXPECT_THROW(runReportRequests(*client, perf::demoUser(), plan_), AppServerError);

    server.restart();  // its sessions are gone: the client must log in again by itself
    expectUndisturbedRun(*client);
}

TEST_F(FaultTest, ServerThatStopsAnsweringTimesOutAfterTheConfiguredTime)
{
    ServerProcess server(database_);
    server.start();
    const auto client = perf::httpClient(server.address(), 700);

    const AppServerError e = runBrokenAt(*client, [&] { server.freeze(); });
    EXPECT_EQ(e.kind, AppServerErrorKind::Timeout);
    EXPECT_TRUE(e.Message.contains(server.address())) << e.Message.toStdString();
    EXPECT_TRUE(e.Message.contains(QStringLiteral("0.7"))) << e.Message.toStdString();

    // Once it answers again, the late answer of the abandoned request must not be taken for
    // the answer of a later one.
    server.thaw();
    expectUndisturbedRun(*client);
}

// The server's SQLite files are in write-ahead-log mode: a writer holding the database's lock
// (with a deletion not yet committed) does not hold a run's reads back; they see the last commit.
TEST_F(FaultTest, AWriterHoldingTheDatabaseLockDoesNotStopARun)
{
    ServerProcess server(database_);
    server.start();
    const auto client = perf::httpClient(server.address());

    QSqlDatabase locker = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("locker"));
    locker.setDatabaseName(database_);
    ASSERT_TRUE(locker.open());
    const ReportTranscript run = runReportRequests(*client, perf::demoUser(), plan_, [&](int contract) {
        if (contract != kBreakAtContract) return;
        ASSERT_TRUE(QSqlQuery(locker).exec(QStringLiteral("BEGIN EXCLUSIVE")));
        ASSERT_TRUE(QSqlQuery(locker).exec(QStringLiteral("DELETE FROM nm_propa")));
    });
    EXPECT_EQ(run.answers, expected().answers);

    QSqlQuery(locker).exec(QStringLiteral("ROLLBACK"));
    locker.close();
    locker = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("locker"));
}

// SQLite cannot follow a file overwritten under its open connections, so the restored database
// is served by a restarted server; until then the server must stay up and keep answering with
// the error.
TEST_F(FaultTest, WipedDatabaseGivesAnErrorAndTheServerStaysUpUntilItIsBack)
{
    ServerProcess server(database_);
    server.start();
    const auto client = perf::httpClient(server.address());

    QFile file(database_);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray contents = file.readAll();
    file.close();
    const auto wipe = [&] {
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.close();
    };
    const AppServerError e = runBrokenAt(*client, wipe);
    EXPECT_EQ(e.kind, AppServerErrorKind::Database);
    // The first statement of a request is its session's lookup, in the database too; in
    // write-ahead-log mode the lookup may still be answered from the log, and then the
    // provider's statement is the one that fails.
    EXPECT_TRUE(e.Message.contains(QStringLiteral("Error de la base de datos en las sesiones")) ||
                e.Message.contains(QStringLiteral("Error de la base de datos en DtsPNm")))
        << e.Message.toStdString();
    for (int i = 0; i < 3; ++i) EXPECT_THROW(runReportRequests(*client, perf::demoUser(), plan_), AppServerError);

    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(contents);
    file.close();
    server.kill();
    server.restart();
    expectUndisturbedRun(*client);
}

// A SQLite file removed under a running server: every request is answered with "La base de
// datos no está disponible" (nothing is read from the removed file, and no empty database is
// made in its place) and the server stays up; a file put back at the path is served at once.
TEST_F(FaultTest, RemovedDatabaseIsUnavailableAndAFilePutBackIsServedWithoutARestart)
{
    ServerProcess server(database_);
    server.start();
    const auto client = perf::httpClient(server.address());
    const QString saved = dir_.filePath(QStringLiteral("saved.db"));

    const AppServerError e = runBrokenAt(*client, [&] { ASSERT_TRUE(QFile::rename(database_, saved)); });
    EXPECT_EQ(e.kind, AppServerErrorKind::Unavailable);
    EXPECT_EQ(e.Message, QString::fromUtf8(kDatabaseUnavailable));
    for (int i = 0; i < 3; ++i) EXPECT_THROW(runReportRequests(*client, perf::demoUser(), plan_), AppServerError);
    EXPECT_FALSE(QFile::exists(database_));

    ASSERT_TRUE(QFile::copy(saved, database_));
    expectUndisturbedRun(*client);
}

TEST_F(FaultTest, ServerRefusesToStartOnAMissingDatabaseNamingIt)
{
    ServerProcess server(dir_.filePath(QStringLiteral("missing.db")));
    try {
        server.start();
        FAIL() << "the server started without its database";
    } catch (const std::runtime_error& e) {
        EXPECT_TRUE(QString::fromStdString(e.what()).contains(QStringLiteral("missing.db no existe"))) << e.what();
    }
}

}  // namespace
