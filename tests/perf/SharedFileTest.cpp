// Several processes on one SQLite file at once, as a site runs them: a real qnmrprce-server
// serving reports and logins while the host's embedded server prints the report from the same
// file, `qnmrprce-server --add-user` adds users and the sqlite3 shell writes payroll rows. No
// process may take the write-ahead log from under the others: the server's -wal and -shm files
// stay the ones it opened, the file stays sound, every committed write is there afterwards, and
// every request and run succeeds.
#include "tests/perf/HostRun.h"
#include "tests/perf/PerfFixture.h"
#include "tests/perf/ServerProcess.h"
#include "tests/perf/SqliteShell.h"
#include "tests/server/ServerFixture.h"

#include <QProcess>
#include <QTemporaryDir>
#include <atomic>
#include <gtest/gtest.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>

namespace {

using namespace perf;

// The employees the shell writes, in a company the report does not read: codes 1..n, and code
// 0 whose phone field the shell sets to the last code it wrote.
constexpr int kShellCompany = 9;
constexpr int kShellRuns = 20, kShellRowsPerRun = 5;
constexpr int kLogins = 30, kHttpReports = 3, kEmbeddedReports = 3, kUsersAdded = 6;

// Watches a SQLite file's -wal and -shm from a thread of its own until stop(): each must be
// there, and be the same file, every time it looks.
class LogFilesWatch {
public:
    explicit LogFilesWatch(const QString& database)
    {
        for (const char* suffix : {"-wal", "-shm"}) {
            File f{database + QLatin1String(suffix), 0};
            struct stat st {};
            if (::stat(QFile::encodeName(f.path).constData(), &st) == 0)
                f.inode = st.st_ino;
            else
                faults_ << f.path + QStringLiteral(" is missing while the server has the database open");
            files_.push_back(f);
        }
        thread_ = std::thread([this] {
            while (!stopped_) {
                look();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    ~LogFilesWatch() { stop(); }

    void stop()
    {
        stopped_ = true;
        if (thread_.joinable()) thread_.join();
    }
    QStringList faults() const
    {
        std::lock_guard lock(mutex_);
        return faults_;
    }

private:
    struct File {
        QString path;
        ino_t inode;
    };

    void look()
    {
        for (const File& f : files_) {
            struct stat st {};
            const bool there = ::stat(QFile::encodeName(f.path).constData(), &st) == 0;
            if (there && st.st_ino == f.inode) continue;
            std::lock_guard lock(mutex_);
            const QString fault = f.path + (there ? QStringLiteral(" was replaced") : QStringLiteral(" was removed"));
            if (!faults_.contains(fault)) faults_ << fault;
        }
    }

    std::vector<File> files_;
    std::thread thread_;
    std::atomic<bool> stopped_{false};
    mutable std::mutex mutex_;
    QStringList faults_;
};

// What went wrong in the workers, collected from every thread.
class Failures {
public:
    void add(const QString& what)
    {
        std::lock_guard lock(mutex_);
        all_ << what;
    }
    QStringList all() const
    {
        std::lock_guard lock(mutex_);
        return all_;
    }

private:
    mutable std::mutex mutex_;
    QStringList all_;
};

// One run of the host's batch report into pdf; its failure, or a PDF that does not print
// expected, goes to failures.
void hostReport(bool embedded, const QString& source, const QString& pdf, const QString& expected, Failures& failures)
{
    QProcess host;
    if (embedded)
        startEmbeddedHostReport(host, source, pdf);
    else
        startHostReport(host, source, pdf);
    const HostRun run = finishHost(host);
    const QString who = embedded ? QStringLiteral("embedded report") : QStringLiteral("report over HTTP");
    if (run.exitCode != 0)
        failures.add(QStringLiteral("%1 exited %2: %3").arg(who).arg(run.exitCode).arg(run.errors));
    else if (printedText(pdf) != expected)
        failures.add(who + QStringLiteral(" printed another report"));
}

// The shell's script of run r: kShellRowsPerRun transactions, each an insert and an update.
QString shellScript(int r)
{
    QString script;
    for (int i = 0; i < kShellRowsPerRun; ++i) {
        const int code = r * kShellRowsPerRun + i + 1;
        script += QStringLiteral("BEGIN IMMEDIATE;"
                                 " INSERT INTO bi_emple (cod_empr, cod_empl, nom_empl, ape_empl) VALUES (%1, %2, 'Escrito', 'Por el shell');"
                                 " UPDATE bi_emple SET tel_trab = '%2' WHERE cod_empr = %1 AND cod_empl = 0;"
                                 " COMMIT;\n")
                      .arg(kShellCompany)
                      .arg(code);
    }
    return script;
}

QString extraUser(int i) { return QStringLiteral("extra%1").arg(i); }
QString extraPassword(int i) { return QStringLiteral("clave extra %1").arg(i); }

TEST(SharedFile, ServerEmbeddedHostAddUserAndShellWriterShareOneFileAndNothingIsLost)
{
    QTemporaryDir dir;
    const QString database = dir.filePath(QStringLiteral("compartida.db"));
    ASSERT_TRUE(backUp(demoDatabase(), database));
    ASSERT_EQ(runSqliteShell(database, QStringLiteral("INSERT INTO bi_emple (cod_empr, cod_empl, nom_empl, ape_empl)"
                                                      " VALUES (%1, 0, 'Contador', 'Del shell');")
                                           .arg(kShellCompany))
                  .exitCode,
              0);

    // What undisturbed runs print, embedded and over HTTP.
    QProcess first;
    startEmbeddedHostReport(first, database, dir.filePath(QStringLiteral("embedded.pdf")));
    ASSERT_EQ(finishHost(first).exitCode, 0);
    const QString expectedEmbedded = printedText(dir.filePath(QStringLiteral("embedded.pdf")));
    ServerProcess server(database);
    server.start();
    QProcess second;
    startHostReport(second, server.address(), dir.filePath(QStringLiteral("http.pdf")));
    ASSERT_EQ(finishHost(second).exitCode, 0);
    const QString expectedHttp = printedText(dir.filePath(QStringLiteral("http.pdf")));
    ASSERT_TRUE(expectedHttp.contains(QStringLiteral("Página: 2")));

    LogFilesWatch watch(database);
    Failures failures;
    std::vector<std::string> tokens;
    std::vector<std::thread> workers;
    workers.emplace_back([&] {
        for (int i = 0; i < kLogins; ++i) {
            const std::string token = httpLogin(server.port(), demoUser().user, demoUser().password);
            if (token.empty()) {
                failures.add(QStringLiteral("login %1 refused").arg(i));
                continue;
            }
            tokens.push_back(token);
            std::string answer;
            if (httpStatus(server.port(), "/v1/records", token, &answer) != 200)
                failures.add(QStringLiteral("read after login %1: %2").arg(i).arg(QString::fromStdString(answer)));
        }
    });
    workers.emplace_back([&] {
        for (int i = 0; i < kHttpReports; ++i)
            hostReport(false, server.address(), dir.filePath(QStringLiteral("http-%1.pdf").arg(i)), expectedHttp, failures);
    });
    workers.emplace_back([&] {
        for (int i = 0; i < kEmbeddedReports; ++i)
            hostReport(true, database, dir.filePath(QStringLiteral("embedded-%1.pdf").arg(i)), expectedEmbedded, failures);
    });
    workers.emplace_back([&] {
        for (int i = 0; i < kUsersAdded; ++i) {
            const AdminRun run = addUserWithServerCommand(database, extraUser(i), extraPassword(i));
            if (run.exitCode != 0) failures.add(QStringLiteral("--add-user %1 exited %2: %3").arg(extraUser(i)).arg(run.exitCode).arg(run.errors));
        }
    });
    workers.emplace_back([&] {
        for (int r = 0; r < kShellRuns; ++r) {
            const ShellRun run = runSqliteShell(database, shellScript(r));
            if (run.exitCode != 0) failures.add(QStringLiteral("sqlite3 run %1 exited %2: %3").arg(r).arg(run.exitCode).arg(run.errors));
        }
    });
    for (std::thread& t : workers) t.join();
    watch.stop();

    EXPECT_EQ(watch.faults(), QStringList());
    EXPECT_EQ(failures.all(), QStringList()) << server.errorOutput().toStdString();
    EXPECT_EQ(integrityCheck(database), QStringLiteral("ok"));

    // The server still reads and writes the file it had open, and sees what the others wrote.
    for (const std::string& token : tokens) EXPECT_EQ(httpStatus(server.port(), "/v1/records", token), 200) << "a session was lost";
    for (int i = 0; i < kUsersAdded; ++i)
        EXPECT_FALSE(httpLogin(server.port(), extraUser(i), extraPassword(i)).empty()) << extraUser(i).toStdString();
    Failures after;
    hostReport(false, server.address(), dir.filePath(QStringLiteral("after.pdf")), expectedHttp, after);
    EXPECT_EQ(after.all(), QStringList());
    server.stop();

    EXPECT_EQ(integrityCheck(database), QStringLiteral("ok"));
    const ShellRun rows = runSqliteShell(
        database, QStringLiteral("SELECT count(*) FROM bi_emple WHERE cod_empr = %1 AND cod_empl > 0;"
                                 " SELECT tel_trab FROM bi_emple WHERE cod_empr = %1 AND cod_empl = 0;"
                                 " SELECT count(*) FROM qx_session;")
                      .arg(kShellCompany));
    const QStringList counts = rows.output.split(QLatin1Char('\n'));
    ASSERT_EQ(counts.size(), 3) << rows.errors.toStdString();
    EXPECT_EQ(counts[0].toInt(), kShellRuns * kShellRowsPerRun);
    EXPECT_EQ(counts[1].trimmed().toInt(), kShellRuns * kShellRowsPerRun);
    EXPECT_GE(counts[2].toInt(), int(tokens.size()) + kUsersAdded);
}

}  // namespace
