// The whole report through the host program over the network: `quorix-host report` against a
// real qnmrprce-server, the server killed in the middle of the run. The run must end with one
// message naming the server and write no PDF; once the server is back, the next run must print
// exactly what an undisturbed run prints.
#include "tests/perf/PerfFixture.h"
#include "tests/perf/ServerProcess.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct HostRun {
    int exitCode = -1;
    QString errors;
};

QStringList reportArguments(const QString& server, const QString& pdf)
{
    return {QStringLiteral("report"),     QStringLiteral("--server"),    server,
            QStringLiteral("--company"),  QStringLiteral("1"),           QStringLiteral("--month"),
            QStringLiteral("6"),          QStringLiteral("--year"),      QStringLiteral("2024"),
            QStringLiteral("--prototype"), QStringLiteral("2"),          QStringLiteral("--provision"),
            QStringLiteral("1"),          QStringLiteral("--client-date"), QStringLiteral("2024-06-30"),
            QStringLiteral("--pdf"),      pdf};
}

void startHost(QProcess& host, const QStringList& arguments)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QX_USER"), perf::demoUser().user);
    env.insert(QStringLiteral("QX_PASSWORD"), perf::demoUser().password);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    host.setProcessEnvironment(env);
    host.start(QStringLiteral(QX_HOST_EXE), arguments);
    ASSERT_TRUE(host.waitForStarted(10000));
}

HostRun finish(QProcess& host)
{
    EXPECT_TRUE(host.waitForFinished(120000));
    return {host.exitCode(), QString::fromUtf8(host.readAllStandardError())};
}

// Bytes the process has read so far (every request it received is in there).
qint64 bytesRead(qint64 pid)
{
    QFile io(QStringLiteral("/proc/%1/io").arg(pid));
    if (!io.open(QIODevice::ReadOnly)) return 0;
    static const QRegularExpression rchar(QStringLiteral("rchar: (\\d+)"));
    return rchar.match(QString::fromLatin1(io.readAll())).captured(1).toLongLong();
}

// The printed text of a PDF, without the time of day the page header shows.
QString printedText(const QString& pdf)
{
    QProcess text;
    text.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    EXPECT_TRUE(text.waitForFinished(60000));
    static const QRegularExpression timeOfDay(QStringLiteral("Hora: \\d\\d:\\d\\d:\\d\\d"));
    return QString::fromUtf8(text.readAllStandardOutput()).replace(timeOfDay, QStringLiteral("Hora: --"));
}

TEST(HostRun, ServerKilledMidReportIsNamedAndTheRunAfterItsRestartPrintsTheSameReport)
{
    QTemporaryDir dir;
    ServerProcess server(perf::demoDatabase());
    server.start();

    // Undisturbed, also to learn how much the server reads for one run.
    const QString undisturbed = dir.filePath(QStringLiteral("undisturbed.pdf"));
    const qint64 before = bytesRead(server.processId());
    QProcess first;
    startHost(first, reportArguments(server.address(), undisturbed));
    const HostRun ok = finish(first);
    ASSERT_EQ(ok.exitCode, 0) << ok.errors.toStdString();
    const qint64 perRun = bytesRead(server.processId()) - before;
    const QString expected = printedText(undisturbed);
    ASSERT_TRUE(expected.contains(QStringLiteral("Página: 2")));

    // Killed once the server has read half of what a run sends: well inside the rows.
    const QString broken = dir.filePath(QStringLiteral("broken.pdf"));
    const qint64 killAt = bytesRead(server.processId()) + perRun / 2;
    QProcess second;
    startHost(second, reportArguments(server.address(), broken));
    QElapsedTimer waited;
    waited.start();
    while (bytesRead(server.processId()) < killAt && second.state() == QProcess::Running && waited.elapsed() < 60000) usleep(200);
    ASSERT_EQ(second.state(), QProcess::Running) << "the run ended before the server was killed";
    server.kill();
    const HostRun failed = finish(second);
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_TRUE(failed.errors.contains(QStringLiteral("Servidor de aplicaciones %1").arg(server.address())))
        << failed.errors.toStdString();
    EXPECT_FALSE(QFile::exists(broken));

    server.restart();
    const QString after = dir.filePath(QStringLiteral("after-restart.pdf"));
    QProcess third;
    startHost(third, reportArguments(server.address(), after));
    const HostRun again = finish(third);
    ASSERT_EQ(again.exitCode, 0) << again.errors.toStdString();
    EXPECT_EQ(printedText(after), expected);
}

}  // namespace
