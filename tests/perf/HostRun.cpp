// quorix-host report runs and their PDFs' text; see HostRun.h.
#include "tests/perf/HostRun.h"

#include "tests/perf/PerfFixture.h"

#include <QFile>
#include <QRegularExpression>

namespace perf {

void startHostReport(QProcess& host, const QString& server, const QString& pdf)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QX_USER"), demoUser().user);
    env.insert(QStringLiteral("QX_PASSWORD"), demoUser().password);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    host.setProcessEnvironment(env);
    host.start(QStringLiteral(QX_HOST_EXE),
               {QStringLiteral("report"), QStringLiteral("--server"), server, QStringLiteral("--company"), QStringLiteral("1"),
                QStringLiteral("--month"), QStringLiteral("6"), QStringLiteral("--year"), QStringLiteral("2024"),
                QStringLiteral("--prototype"), QStringLiteral("2"), QStringLiteral("--provision"), QStringLiteral("1"),
                QStringLiteral("--client-date"), QStringLiteral("2024-06-30"), QStringLiteral("--pdf"), pdf});
    host.waitForStarted(10000);
}

HostRun finishHost(QProcess& host)
{
    host.waitForFinished(120000);
    return {host.exitStatus() == QProcess::NormalExit ? host.exitCode() : -1, QString::fromUtf8(host.readAllStandardError())};
}

qint64 bytesRead(qint64 pid)
{
    QFile io(QStringLiteral("/proc/%1/io").arg(pid));
    if (!io.open(QIODevice::ReadOnly)) return 0;
    static const QRegularExpression rchar(QStringLiteral("rchar: (\\d+)"));
    return rchar.match(QString::fromLatin1(io.readAll())).captured(1).toLongLong();
}

QString printedText(const QString& pdf)
{
    QProcess text;
    text.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    text.waitForFinished(60000);
    static const QRegularExpression timeOfDay(QStringLiteral("Hora: \\d\\d:\\d\\d:\\d\\d"));
    return QString::fromUtf8(text.readAllStandardOutput()).replace(timeOfDay, QStringLiteral("Hora: --"));
}

}  // namespace perf
