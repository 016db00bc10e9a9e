// quorix-host report runs and their PDFs' text; see HostRun.h.
#include "tests/perf/HostRun.h"

#include "tests/perf/PerfFixture.h"

#include <QFile>
#include <QRegularExpression>

namespace perf {

namespace {

// source: where the report reads, "--server HOST:PORT" or "--database FILE".
void startReport(QProcess& host, const QStringList& source, const QString& pdf, bool readAhead)
{
    // The environment is copied at this call, so a variable set with qputenv before it, such as
    // QT_LOGGING_RULES in HostRunTest, reaches the host even if the caller unsets it right after.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QX_USER"), demoUser().user);
    env.insert(QStringLiteral("QX_PASSWORD"), demoUser().password);
    // The offscreen platform lets the host's Qt run on a machine without a display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("QX_READ_AHEAD"), readAhead ? QStringLiteral("1") : QStringLiteral("0"));
    host.setProcessEnvironment(env);
    host.start(QStringLiteral(QX_HOST_EXE),
               QStringList{QStringLiteral("report")} + source +
                   QStringList{QStringLiteral("--company"), QStringLiteral("1"), QStringLiteral("--month"), QStringLiteral("6"),
                               QStringLiteral("--year"), QStringLiteral("2024"), QStringLiteral("--prototype"), QStringLiteral("2"),
                               QStringLiteral("--provision"), QStringLiteral("1"), QStringLiteral("--client-date"),
                               QStringLiteral("2024-06-30"), QStringLiteral("--pdf"), pdf});
    // Returning only after the start gives callers a valid processId() to signal the host by.
    host.waitForStarted(10000);
}

}  // namespace

void startHostReport(QProcess& host, const QString& server, const QString& pdf, bool readAhead)
{
    startReport(host, {QStringLiteral("--server"), server}, pdf, readAhead);
}

void startEmbeddedHostReport(QProcess& host, const QString& database, const QString& pdf)
{
    startReport(host, {QStringLiteral("--database"), database}, pdf, true);
}

HostRun finishHost(QProcess& host)
{
    // waitForFinished also drains the host's output pipes into QProcess's buffers, so a talkative
    // host does not block on a full pipe.
    if (!host.waitForFinished(120000)) {
        host.kill();
        host.waitForFinished(10000);
        return {-1, QStringLiteral("quorix-host did not end in two minutes")};
    }
    // After a crash exitCode() means nothing, so -1 stands in for it; a host that handles a signal
    // and exits by itself keeps its own code. Standard error that the caller has already read is
    // not repeated here.
    return {host.exitStatus() == QProcess::NormalExit ? host.exitCode() : -1, QString::fromUtf8(host.readAllStandardError())};
}

qint64 bytesRead(qint64 pid)
{
    QFile io(QStringLiteral("/proc/%1/io").arg(pid));
    // The counter runs from the start of the process, so callers take differences: 5,000 before a
    // run and 9,000 after it make 4,000 for the run. A process that has gone gives 0.
    if (!io.open(QIODevice::ReadOnly)) return 0;
    static const QRegularExpression rchar(QStringLiteral("rchar: (\\d+)"));
    return rchar.match(QString::fromLatin1(io.readAll())).captured(1).toLongLong();
}

QString printedText(const QString& pdf)
{
    QProcess text;
    text.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    text.waitForFinished(60000);
    // pdftotext's layout puts a run of blanks between columns whose length follows the widths
    // of the page's glyphs, the time of day's too: a run of blanks counts as one.
    static const QRegularExpression timeOfDay(QStringLiteral("Hora: \\d\\d:\\d\\d:\\d\\d")), blanks(QStringLiteral(" {2,}"));
    // Only blanks are folded and line breaks stay, so the comparison still sees the page's lines:
    // "Hora: 08:15:30    Página: 2" becomes "Hora: -- Página: 2".
    return QString::fromUtf8(text.readAllStandardOutput()).replace(timeOfDay, QStringLiteral("Hora: --")).replace(blanks, QStringLiteral(" "));
}

}  // namespace perf
