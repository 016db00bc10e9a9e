// The sqlite3 shell as a child process; see SqliteShell.h.
#include "tests/perf/SqliteShell.h"

namespace perf {

bool startSqliteShell(QProcess& shell, const QString& database)
{
    shell.start(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), QStringLiteral("-bail"), database});
    if (!shell.waitForStarted(10000)) return false;
    // Queued ahead of the caller's script, so its statements wait for another process's lock
    // instead of failing at once, which -bail would turn into the end of the run.
    shell.write(".timeout 5000\n");
    return true;
}

ShellRun runSqliteShell(const QString& database, const QString& script)
{
    QProcess shell;
    if (!startSqliteShell(shell, database)) return {-1, {}, QStringLiteral("sqlite3 did not start: ") + shell.errorString()};
    shell.write(script.toUtf8() + "\n");
    // The shell reads until end of input; without this it would wait for more commands until the
    // minute ran out.
    shell.closeWriteChannel();
    if (!shell.waitForFinished(60000)) {
        shell.kill();
        shell.waitForFinished(10000);
        return {-1, {}, QStringLiteral("sqlite3 did not end in a minute")};
    }
    // A shell ended by a crash has no meaningful exit code, so it counts as -1 too.
    return {shell.exitStatus() == QProcess::NormalExit ? shell.exitCode() : -1,
            QString::fromUtf8(shell.readAllStandardOutput()).trimmed(), QString::fromUtf8(shell.readAllStandardError())};
}

QString integrityCheck(const QString& database)
{
    const ShellRun run = runSqliteShell(database, QStringLiteral("PRAGMA integrity_check;"));
    // On failure the error text takes the answer's place, so a comparison with "ok" fails and
    // shows why.
    return run.exitCode == 0 ? run.output : run.errors;
}

bool backUp(const QString& database, const QString& copy)
{
    QString quoted = copy;
    // The path goes between double quotes, so a quote inside it is escaped: a"b becomes a\"b.
    quoted.replace(QLatin1Char('"'), QLatin1String("\\\""));
    return runSqliteShell(database, QStringLiteral(".backup \"%1\"").arg(quoted)).exitCode == 0;
}

}  // namespace perf
