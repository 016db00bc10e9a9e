// A qnmrprce-server child process for the load and fault tests (and the loopback benchmark):
// started on a loopback port, then stopped, killed, frozen or thawed on demand, so a test can
// break the server at a chosen point of a request sequence. Ends the process when destroyed.
// Also the executable's administration command, --add-user, as a process of its own.
// The server's standard error goes to a file, so a server that logs much while the test does
// not read (a database outage) never blocks on a full pipe.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class ServerProcess {
public:
    // database: what qnmrprce-server takes after --database (a SQLite path or a connection
    // string); port 0 lets the server choose a free one.
    explicit ServerProcess(QString database, QStringList extraArguments = {});
    ~ServerProcess();

    // Starts the server and waits until it listens; raises std::runtime_error with the
    // server's own output when it does not start.
    void start(int port = 0);
    // The same in two steps, to start several servers at once: launch each, then wait for each.
    void launch(int port = 0);
    void waitUntilListening();
    void restart() { start(port_); }  // on the port it had
    void kill();                      // SIGKILL, as a crash or a pulled plug would
    void freeze();                    // SIGSTOP: the socket stays open, nothing answers
    void thaw();                      // SIGCONT
    void stop();                      // SIGTERM and wait

    int port() const { return port_; }
    qint64 processId() const { return process_.processId(); }
    QString address() const { return QStringLiteral("127.0.0.1:%1").arg(port_); }
    QString errorOutput() const;      // what the server wrote to stderr so far, over its restarts
    // Context switches of all the server's threads so far: grows with every request it serves
    // (a request wakes a worker), also on a database server it reaches over a socket.
    qint64 contextSwitches() const;

private:
    QString database_;
    QStringList extraArguments_;
    QProcess process_;
    int port_ = 0;
    QTemporaryDir logDir_;
};

struct AdminRun {
    int exitCode = -1;  // -1: did not end in a minute
    QString errors;     // what it wrote to standard error
};

// `qnmrprce-server --database database --add-user user`, the password on standard input.
AdminRun addUserWithServerCommand(const QString& database, const QString& user, const QString& password);
