// Runs qnmrprce-server (its path comes from the build, QX_SERVER_EXE) as a child process; see
// ServerProcess.h.
#include "tests/perf/ServerProcess.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <csignal>
#include <stdexcept>

ServerProcess::ServerProcess(QString database, QStringList extraArguments)
    : database_(std::move(database)), extraArguments_(std::move(extraArguments))
{
    // Appending keeps the messages of earlier launches when the server is started again, so
    // errorOutput() covers the object's whole life. A file also needs no draining, unlike a pipe.
    process_.setStandardErrorFile(logDir_.filePath(QStringLiteral("stderr.log")), QIODevice::Append);
}

ServerProcess::~ServerProcess()
{
    if (process_.state() == QProcess::NotRunning) return;
    // A process held by freeze() does not act on SIGTERM until it is continued, so without this
    // stop() would wait out its ten seconds and then kill. For a running server SIGCONT changes
    // nothing.
    thaw();
    stop();
}

void ServerProcess::start(int port)
{
    launch(port);
    waitUntilListening();
}

void ServerProcess::launch(int port)
{
    QStringList arguments{QStringLiteral("--database"), database_, QStringLiteral("--listen"),
                          QStringLiteral("127.0.0.1:%1").arg(port)};
    process_.start(QStringLiteral(QX_SERVER_EXE), arguments + extraArguments_);
    if (!process_.waitForStarted(10000)) throw std::runtime_error("qnmrprce-server did not start");
}

void ServerProcess::waitUntilListening()
{
    // The server prints "qnmrprce-server: escuchando en http://127.0.0.1:PORT" once it listens.
    static const QRegularExpression listening(QStringLiteral("escuchando en \\w+://[^:]+:(\\d+)"));
    QByteArray out;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 20000) {
        const QRegularExpressionMatch m = listening.match(QString::fromUtf8(out));
        if (m.hasMatch()) {
            port_ = m.captured(1).toInt();
            return;
        }
        // A server that has ended will print nothing more, so the loop stops at once instead of
        // using up its 20 seconds. Both ways out lead to the exception, which carries the server's
        // standard error.
        if (process_.state() == QProcess::NotRunning) break;
        process_.waitForReadyRead(100);
        out += process_.readAllStandardOutput();
    }
    throw std::runtime_error(("qnmrprce-server did not listen: " + errorOutput()).toStdString());
}

void ServerProcess::kill()
{
    // SIGKILL gives the server no chance to clean up and also ends a frozen one. The wait reaps
    // it, so that the process object can be started again.
    process_.kill();
    process_.waitForFinished(10000);
}

// The leading :: picks the system call; a plain kill would name the member function. A stopped
// server keeps its sockets open, so clients see silence rather than a closed connection.
void ServerProcess::freeze() { ::kill(pid_t(process_.processId()), SIGSTOP); }

void ServerProcess::thaw() { ::kill(pid_t(process_.processId()), SIGCONT); }

void ServerProcess::stop()
{
    process_.terminate();
    // A server that does not end within ten seconds of SIGTERM is killed, so stop() can take that
    // long.
    if (!process_.waitForFinished(10000)) kill();
}

QString ServerProcess::errorOutput() const
{
    // Opened separately for each call, so it can be read while the server is still writing.
    // Without a log file the answer is an empty string.
    QFile log(logDir_.filePath(QStringLiteral("stderr.log")));
    return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
}

qint64 ServerProcess::contextSwitches() const
{
    // The pattern fits both the voluntary and the nonvoluntary line of a thread's status, and both
    // are added: 120 and 5 count as 125.
    static const QRegularExpression switches(QStringLiteral("ctxt_switches:\\s*(\\d+)"));
    qint64 total = 0;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(process_.processId());
    for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile status(tasks + QLatin1Char('/') + task + QStringLiteral("/status"));
        // A thread can end between the listing and this open; it is skipped, and its switches drop
        // out of the total.
        if (!status.open(QIODevice::ReadOnly)) continue;
        auto it = switches.globalMatch(QString::fromLatin1(status.readAll()));
        while (it.hasNext()) total += it.next().captured(1).toLongLong();
    }
    return total;
}

AdminRun addUserWithServerCommand(const QString& database, const QString& user, const QString& password)
{
    QProcess admin;
    admin.start(QStringLiteral(QX_SERVER_EXE), {QStringLiteral("--database"), database, QStringLiteral("--add-user"), user});
    // The password goes through standard input because command-line arguments show up in process
    // listings. Closing the channel afterwards tells the command that no more input follows.
    admin.write(password.toUtf8() + '\n');
    admin.closeWriteChannel();
    if (!admin.waitForFinished(60000)) {
        admin.kill();
        admin.waitForFinished(10000);
        return {-1, QStringLiteral("qnmrprce-server --add-user did not end in a minute")};
    }
    return {admin.exitStatus() == QProcess::NormalExit ? admin.exitCode() : -1, QString::fromUtf8(admin.readAllStandardError())};
}
