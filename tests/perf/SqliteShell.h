// The sqlite3 command-line shell (Debian's sqlite3 package) as a second process on a test's
// database: a writer beside the server, the integrity check afterwards, and copies of a live
// database with ".backup". Used by the fault, shared-file and disk-full tests.
#pragma once

#include <QProcess>
#include <QString>

namespace perf {

struct ShellRun {
    int exitCode = -1;  // -1: did not start or did not end in a minute
    QString output;     // standard output, trimmed
    QString errors;     // standard error
};

// Starts `sqlite3 -batch -bail database` reading its commands from standard input, with a busy
// timeout of 5 s as the server's connections have; the shell stops at the first failing
// statement with a nonzero exit code. For a test that holds a transaction open while it works;
// false when sqlite3 did not start.
bool startSqliteShell(QProcess& shell, const QString& database);
// Runs script (SQL and dot-commands) through such a shell and waits for it to end.
ShellRun runSqliteShell(const QString& database, const QString& script);
// PRAGMA integrity_check's answer: "ok" for a sound file.
QString integrityCheck(const QString& database);
// A consistent copy of database (with what its write-ahead log holds) into copy, taken the way
// the server's README tells an administrator to; false when the shell failed.
bool backUp(const QString& database, const QString& copy);

}  // namespace perf
