// Faults under a report's requests, on a real qnmrprce-server over loopback: the server killed
// in the middle of the run, a server that stops answering, its database locked (by a
// connection of the test's, or by the sqlite3 shell in another process), wiped or removed.
// Each fault must end the run with one clear error that names what failed, leave the server
// (or, after a kill, its restart) serving, and the next run must give exactly the answers of
// an undisturbed run.
#include "tests/perf/PerfFixture.h"
#include "tests/perf/ServerProcess.h"
#include "tests/perf/SqliteShell.h"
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
        // The expected answers first: they start the in-process server's threads, which a
        // ThreadSanitizer build must see before any child process (the copy's sqlite3 shell).
        plan_.maxContracts = 60;
        ASSERT_GT(expected().contractsWithProvision, 0);
        // A copy of its own, since some tests lock or wipe it.
        ASSERT_TRUE(perf::backUp(perf::demoDatabase(), database_));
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

// Writers that meet another process's write lock (the sqlite3 shell in the middle of a
// transaction): a login's session and `qnmrprce-server --create`'s migration wait for it up to
// the busy timeout, then fail with a message that names the locked database. Once the lock is
// gone a run with its login succeeds, and the shell's commit is there.
TEST_F(FaultTest, WritersMeetingAnotherProcesssWriteLockAreToldTheDatabaseIsLocked)
{
    ServerProcess server(database_);
    server.start();
    QProcess shell;
    ASSERT_TRUE(perf::startSqliteShell(shell, database_));
    shell.write("BEGIN IMMEDIATE;"
                " INSERT INTO bi_emple (cod_empr, cod_empl, nom_empl, ape_empl) VALUES (9, 1, 'Escrito', 'Por el shell');"
                " SELECT 'bloqueo tomado';\n");
    QByteArray said;
    while (!said.contains("bloqueo tomado") && shell.waitForReadyRead(10000)) said += shell.readAllStandardOutput();
    ASSERT_TRUE(said.contains("bloqueo tomado")) << shell.readAllStandardError().toStdString();

    QProcess create;
    create.start(QStringLiteral(QX_SERVER_EXE), {QStringLiteral("--database"), database_, QStringLiteral("--create"),
                                                 QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0")});
    try {
        runReportRequests(*perf::httpClient(server.address()), perf::demoUser(), plan_);
        ADD_FAILURE() << "a login wrote its session under another process's write lock";
    } catch (const AppServerError& e) {
        EXPECT_EQ(int(e.kind), int(AppServerErrorKind::Unavailable));
        EXPECT_TRUE(e.Message.contains(QStringLiteral("La base de datos %1 está bloqueada").arg(database_))) << e.Message.toStdString();
    }

    if (!create.waitForFinished(30000)) create.kill();  // it would serve had it migrated
    EXPECT_EQ(create.exitCode(), 1);
    EXPECT_TRUE(create.readAllStandardError().contains(QStringLiteral("está bloqueada (la migración)").toUtf8()));

    shell.write("COMMIT;\n");
    shell.closeWriteChannel();
    ASSERT_TRUE(shell.waitForFinished(10000));
    EXPECT_EQ(shell.exitCode(), 0) << shell.readAllStandardError().toStdString();
    expectUndisturbedRun(*perf::httpClient(server.address()));
    server.stop();
    EXPECT_EQ(perf::integrityCheck(database_), QStringLiteral("ok"));
    EXPECT_EQ(perf::runSqliteShell(database_, QStringLiteral("SELECT nom_empl FROM bi_emple WHERE cod_empr = 9;")).output,
              QStringLiteral("Escrito"));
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
