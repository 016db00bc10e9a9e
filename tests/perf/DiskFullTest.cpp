// A full disk under a real qnmrprce-server's SQLite file (a small tmpfs filled up, which needs
// root; skipped where mounting is not permitted): writes (a login's session, an added user)
// fail with a message that says so while reads go on, and once there is space again writes
// work without a restart and nothing committed before was lost.
#include "tests/perf/PerfFixture.h"
#include "tests/perf/ServerProcess.h"
#include "tests/perf/SqliteShell.h"
#include "tests/server/ServerFixture.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

using namespace perf;

class DiskFull : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QDir().mkpath(disk_));
        QProcess mount;
        mount.start(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"), QStringLiteral("size=4m"),
                                              QStringLiteral("tmpfs"), disk_});
        if (!mount.waitForFinished(30000) || mount.exitStatus() != QProcess::NormalExit || mount.exitCode() != 0)
            GTEST_SKIP() << "a tmpfs cannot be mounted here (needs root): "
                         << (mount.errorString() + QLatin1Char(' ') + QString::fromUtf8(mount.readAllStandardError())).toStdString();
        mounted_ = true;
        SqlConnection owner({Backend::SQLite, database_}, ConnectionRole::Owner, true);
        buildDemoData(owner, TestDatabase::smallDemo());
    }

    void TearDown() override
    {
        if (mounted_) QProcess::execute(QStringLiteral("umount"), {disk_});
    }

    // Fills the file system up with a file of its own, to the last byte it takes.
    void fill()
    {
        const int fd = ::open(QFile::encodeName(filler_).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        const std::vector<char> block(64 * 1024, 'x');
        while (::write(fd, block.data(), block.size()) == ssize_t(block.size())) {
        }
        while (::write(fd, block.data(), 1) == 1) {
        }
        ::close(fd);
    }
    void freeSpace() { ASSERT_TRUE(QFile::remove(filler_)); }

    QTemporaryDir dir_;
    const QString disk_ = dir_.filePath(QStringLiteral("disco"));
    const QString database_ = disk_ + QStringLiteral("/nomina.db");
    const QString filler_ = disk_ + QStringLiteral("/relleno");
    const Credentials who_{kTestUser, kTestPassword};
    bool mounted_ = false;
};

TEST_F(DiskFull, WritesFailWithAClearMessageReadsGoOnAndWritesWorkAgainOnceThereIsSpace)
{
    ServerProcess server(database_);
    server.start();
    ReportRequestPlan plan;
    plan.maxContracts = 10;
    const auto reader = httpClient(server.address());
    const ReportTranscript before = runReportRequests(*reader, who_, plan);
    const std::string session = httpLogin(server.port(), kTestUser, kTestPassword);
    ASSERT_FALSE(session.empty());

    fill();
    try {
        runReportRequests(*httpClient(server.address()), who_, plan);  // its login writes a session
        ADD_FAILURE() << "a login wrote its session on a full disk";
    } catch (const AppServerError& e) {
        EXPECT_EQ(int(e.kind), int(AppServerErrorKind::Unavailable));
        EXPECT_TRUE(e.Message.contains(QStringLiteral("no tiene espacio en disco"))) << e.Message.toStdString();
    }
    const AdminRun refused = addUserWithServerCommand(database_, QStringLiteral("nuevo"), QStringLiteral("clave nueva"));
    EXPECT_NE(refused.exitCode, 0);
    EXPECT_EQ(runReportRequests(*reader, who_, plan).answers, before.answers) << "reads stopped on a full disk";
    EXPECT_EQ(httpStatus(server.port(), "/v1/records", session), 200);

    freeSpace();
    EXPECT_EQ(runReportRequests(*httpClient(server.address()), who_, plan).answers, before.answers);
    const AdminRun added = addUserWithServerCommand(database_, QStringLiteral("nuevo"), QStringLiteral("clave nueva"));
    EXPECT_EQ(added.exitCode, 0) << added.errors.toStdString();
    EXPECT_FALSE(httpLogin(server.port(), QStringLiteral("nuevo"), QStringLiteral("clave nueva")).empty());
    EXPECT_EQ(httpStatus(server.port(), "/v1/records", session), 200) << "the session from before the full disk was lost";
    server.stop();
    EXPECT_EQ(integrityCheck(database_), QStringLiteral("ok"));
}

}  // namespace
