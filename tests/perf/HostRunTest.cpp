// The whole report through the host program over the network: `quorix-host report` against a
// real qnmrprce-server, the server killed in the middle of the run. The run must end with one
// message naming the server and write no PDF; once the server is back, the next run must print
// exactly what an undisturbed run prints.
#include "tests/perf/HostRun.h"
#include "tests/perf/PerfFixture.h"
#include "tests/perf/ServerProcess.h"
#include "server/demo/DemoData.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>

namespace {

using namespace perf;

TEST(HostRun, ServerKilledMidReportIsNamedAndTheRunAfterItsRestartPrintsTheSameReport)
{
    QTemporaryDir dir;
    ServerProcess server(perf::demoDatabase());
    server.start();

    // Undisturbed, also to learn how much the server reads for one run.
    const QString undisturbed = dir.filePath(QStringLiteral("undisturbed.pdf"));
    const qint64 before = bytesRead(server.processId());
    QProcess first;
    startHostReport(first, server.address(), undisturbed);
    const HostRun ok = finishHost(first);
    ASSERT_EQ(ok.exitCode, 0) << ok.errors.toStdString();
    const qint64 perRun = bytesRead(server.processId()) - before;
    const QString expected = printedText(undisturbed);
    ASSERT_TRUE(expected.contains(QStringLiteral("Página: 2")));

    // Killed once the server has read half of what a run sends: well inside the rows.
    const QString broken = dir.filePath(QStringLiteral("broken.pdf"));
    const qint64 killAt = bytesRead(server.processId()) + perRun / 2;
    QProcess second;
    startHostReport(second, server.address(), broken);
    QElapsedTimer waited;
    waited.start();
    while (bytesRead(server.processId()) < killAt && second.state() == QProcess::Running && waited.elapsed() < 60000) usleep(200);
    ASSERT_EQ(second.state(), QProcess::Running) << "the run ended before the server was killed";
    server.kill();
    const HostRun failed = finishHost(second);
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_TRUE(failed.errors.contains(QStringLiteral("Servidor de aplicaciones %1").arg(server.address())))
        << failed.errors.toStdString();
    EXPECT_FALSE(QFile::exists(broken));

    server.restart();
    const QString after = dir.filePath(QStringLiteral("after-restart.pdf"));
    QProcess third;
    startHostReport(third, server.address(), after);
    const HostRun again = finishHost(third);
    ASSERT_EQ(again.exitCode, 0) << again.errors.toStdString();
    EXPECT_EQ(printedText(after), expected);
}

// SIGTERM (or Ctrl-C) of a batch report in the middle of its run cancels the run on the server:
// with one run on the server, the next report gets it at once instead of waiting for the
// abandoned one to expire. The host is held (SIGSTOP) once its run's first batch is back (so
// the host holds the run), and the signal finds the run open; a company of some 2,000
// contracts keeps the walk long.
TEST(HostRun, ATerminatedReportCancelsItsReadRun)
{
    QTemporaryDir dir;
    const QString database = dir.filePath(QStringLiteral("larger.db"));
    {
        SqlConnection connection({Backend::SQLite, database}, ConnectionRole::Owner, true);
        DemoOptions options;
        options.contracts = 4000;
        options.months = 6;
        options.provisions = 1;
        buildDemoData(connection, options);
    }
    qputenv("QT_LOGGING_RULES", "qnmrprce.runs.debug=true");
    ServerProcess server(database, {QStringLiteral("--runs"), QStringLiteral("1"), QStringLiteral("--run-idle"), QStringLiteral("600")});
    server.start();
    qunsetenv("QT_LOGGING_RULES");
    bool caughtOpen = false;
    for (int attempt = 0; attempt < 5 && !caughtOpen; ++attempt) {
        QProcess host;
        qputenv("QT_LOGGING_RULES", "quorix.data.readahead.debug=true");
        startHostReport(host, server.address(), dir.filePath(QStringLiteral("stopped.pdf")));
        qunsetenv("QT_LOGGING_RULES");
        // The host says so once its run's first batch is back: it holds the run.
        host.setReadChannel(QProcess::StandardError);
        QString said;
        QElapsedTimer waited;
        waited.start();
        while (!said.contains(QStringLiteral("batch 1 of")) && host.state() == QProcess::Running && waited.elapsed() < 20000) {
            host.waitForReadyRead(20);
            said += QString::fromUtf8(host.readAllStandardError());
        }
        ::kill(pid_t(host.processId()), SIGSTOP);
        const QString log = server.errorOutput();
        caughtOpen = host.state() == QProcess::Running && log.count(QStringLiteral("read run closing")) < log.count(QStringLiteral("read run begun"));
        ::kill(pid_t(host.processId()), SIGTERM);
        ::kill(pid_t(host.processId()), SIGCONT);
        const HostRun stopped = finishHost(host);
        if (caughtOpen) {
            EXPECT_EQ(stopped.exitCode, 128 + SIGTERM) << stopped.errors.toStdString();
        }
    }
    ASSERT_TRUE(caughtOpen) << "every report ended its walk before it could be stopped";
    EXPECT_TRUE(server.errorOutput().contains(QStringLiteral("read run closing: cancelled"))) << server.errorOutput().toStdString();

    QProcess next;
    startHostReport(next, server.address(), dir.filePath(QStringLiteral("next.pdf")));
    const HostRun again = finishHost(next);
    EXPECT_EQ(again.exitCode, 0) << again.errors.toStdString();
}

}  // namespace
