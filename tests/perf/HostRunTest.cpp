// The whole report through the host program over the network: `quorix-host report` against a
// real qnmrprce-server, the server killed in the middle of the run. The run must end with one
// message naming the server and write no PDF; once the server is back, the next run must print
// exactly what an undisturbed run prints.
#include "tests/perf/HostRun.h"
#include "tests/perf/PerfFixture.h"
#include "tests/perf/ServerProcess.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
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

}  // namespace
