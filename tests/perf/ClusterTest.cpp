// Three qnmrprce-server instances on one PostgreSQL database behind haproxy (the repository's
// configuration), on loopback: instances starting together on an empty database migrate it
// once; a session opened on one instance holds on the others and across their restarts, and a
// logout ends it on all of them; with one instance killed (SIGKILL) while several batch reports
// run through haproxy, the runs on the other instances print exactly the undisturbed report,
// and a run on the killed one either does too or ends with one message, writing no PDF, and
// its rerun, once haproxy has taken the killed instance out, prints the undisturbed report.
// Needs QX_PG_CONN and, but for the migration, haproxy.
#include "tests/perf/HostRun.h"
#include "tests/perf/LoadBalancer.h"
#include "tests/perf/PerfFixture.h"
#include "tests/perf/ServerProcess.h"
#include "tests/server/ServerFixture.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <csignal>
#include <gtest/gtest.h>
#include <numeric>
#include <unistd.h>

namespace {

using namespace perf;

// Three instances on database, started together, and haproxy in front of them.
struct Cluster {
    explicit Cluster(const QString& database)
    {
        QStringList addresses;
        for (int i = 0; i < 3; ++i) {
            // As scripts/cluster.sh starts them (server/README.md).
            servers.push_back(std::make_unique<ServerProcess>(
                database, QStringList{QStringLiteral("--keep-alive"), QStringLiteral("30"), QStringLiteral("--trusted-proxy"),
                                      QStringLiteral("127.0.0.1")}));
            servers.back()->launch();
        }
        for (auto& s : servers) {
            s->waitUntilListening();
            addresses.append(s->address());
        }
        balancer = std::make_unique<LoadBalancer>(addresses);
        balancer->start();
    }
    int balancerPort() const { return balancer->address().section(QLatin1Char(':'), 1).toInt(); }

    std::vector<std::unique_ptr<ServerProcess>> servers;
    std::unique_ptr<LoadBalancer> balancer;
};

DemoOptions demoOf(int contracts)
{
    DemoOptions o;
    o.contracts = contracts;
    o.months = 6;
    o.year = 2024;
    o.user = demoUser().user;
    o.password = demoUser().password;
    return o;
}

class ClusterTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (!TestDatabase::available(Backend::PostgreSQL)) GTEST_SKIP() << "QX_PG_CONN is not set";
    }
    static void requireBalancer()
    {
        if (!LoadBalancer::available())
            GTEST_SKIP() << "haproxy is not installed (scripts/install-deps.sh installs it): cluster test skipped";
    }
};

TEST_F(ClusterTest, InstancesStartingTogetherOnAnEmptyDatabaseMigrateItOnce)
{
    TestDatabase db(Backend::PostgreSQL, std::nullopt);
    qputenv("QT_LOGGING_RULES", "qnmrprce.server.db.info=true");  // the migration's one line
    std::vector<std::unique_ptr<ServerProcess>> servers;
    for (int i = 0; i < 3; ++i) {
        servers.push_back(std::make_unique<ServerProcess>(db.target()));
        servers.back()->launch();
    }
    int migrations = 0;
    for (auto& s : servers) {
        s->waitUntilListening();
        migrations += int(s->errorOutput().count(QStringLiteral("en la versión")));
    }
    qunsetenv("QT_LOGGING_RULES");
    EXPECT_EQ(migrations, 1);
    EXPECT_EQ(db.count(QStringLiteral("SELECT count(*) FROM qx_schema")), 1);
}

TEST_F(ClusterTest, ASessionHoldsOnEveryInstanceAcrossRestartsAndALogoutEndsItEverywhere)
{
    requireBalancer();
    TestDatabase db(Backend::PostgreSQL, demoOf(40));
    Cluster cluster(db.target());
    const std::string token = httpLogin(cluster.balancerPort(), demoUser().user, demoUser().password);
    ASSERT_FALSE(token.empty()) << cluster.balancer->output().toStdString();
    for (auto& s : cluster.servers) EXPECT_EQ(httpStatus(s->port(), "/v1/records", token), 200) << s->address().toStdString();

    for (auto& s : cluster.servers) {
        s->stop();
        s->restart();
    }
    EXPECT_EQ(httpStatus(cluster.balancerPort(), "/v1/records", token), 200);
    for (auto& s : cluster.servers) EXPECT_EQ(httpStatus(s->port(), "/v1/records", token), 200) << s->address().toStdString();

    EXPECT_EQ(httpStatus(cluster.servers[1]->port(), "/v1/logout", token), 200);
    for (auto& s : cluster.servers) EXPECT_EQ(httpStatus(s->port(), "/v1/records", token), 401) << s->address().toStdString();
    std::string answer;
    EXPECT_EQ(httpStatus(cluster.balancerPort(), "/v1/records", token, &answer), 401);
    EXPECT_NE(answer.find("SessionExpired"), std::string::npos) << answer;
}

void signalProcess(QProcess& p, int signal) { ::kill(pid_t(p.processId()), signal); }

// How busy each instance has been so far.
std::vector<qint64> instanceActivity(const Cluster& cluster)
{
    std::vector<qint64> activity;
    for (auto& s : cluster.servers) activity.push_back(s->contextSwitches());
    return activity;
}

// Which instance serves a host's run: with every other host stopped, the one that gets busy
// while this host alone runs for a moment (-1 when the host has ended or asked nothing).
int servingInstance(const Cluster& cluster, QProcess& host)
{
    for (int attempt = 0; attempt < 10 && host.state() == QProcess::Running; ++attempt) {
        const std::vector<qint64> before = instanceActivity(cluster);
        signalProcess(host, SIGCONT);
        usleep(300000);
        signalProcess(host, SIGSTOP);
        std::vector<qint64> growth = instanceActivity(cluster);
        for (size_t i = 0; i < growth.size(); ++i) growth[i] -= before[i];
        const auto most = std::max_element(growth.begin(), growth.end());
        const qint64 others = std::accumulate(growth.begin(), growth.end(), qint64(0)) - *most;
        if (*most > 100 && others < *most / 4) return int(most - growth.begin());
    }
    return -1;
}

TEST_F(ClusterTest, KillingAnInstanceDuringBatchReportsLeavesEveryReportRightOrEndedWithOneMessage)
{
    requireBalancer();
    TestDatabase db(Backend::PostgreSQL, demoOf(2000));
    Cluster cluster(db.target());
    QTemporaryDir dir;

    // The undisturbed report, through haproxy and straight from one instance: the same text.
    const QString referencePdf = dir.filePath(QStringLiteral("reference.pdf"));
    QProcess reference;
    startHostReport(reference, cluster.balancer->address(), referencePdf);
    const HostRun referenceRun = finishHost(reference);
    ASSERT_EQ(referenceRun.exitCode, 0) << referenceRun.errors.toStdString();
    const QString expected = printedText(referencePdf);
    ASSERT_TRUE(expected.contains(QStringLiteral("Página: 2")));
    const QString directPdf = dir.filePath(QStringLiteral("direct.pdf"));
    QProcess direct;
    startHostReport(direct, cluster.servers[0]->address(), directPdf);
    ASSERT_EQ(finishHost(direct).exitCode, 0);
    EXPECT_EQ(printedText(directPdf), expected);

    // Five runs at once; once they are into their rows, learn which instance serves each. They
    // read row by row: a run that reads ahead leaves its instance idle for long stretches, and
    // its instance could not be told by its activity.
    constexpr int kRuns = 5;
    std::vector<std::unique_ptr<QProcess>> hosts;
    QStringList pdfs;
    const std::vector<qint64> atStart = instanceActivity(cluster);
    for (int i = 0; i < kRuns; ++i) {
        pdfs.append(dir.filePath(QStringLiteral("run%1.pdf").arg(i)));
        hosts.push_back(std::make_unique<QProcess>());
        startHostReport(*hosts.back(), cluster.balancer->address(), pdfs.back(), false);
    }
    QElapsedTimer waited;
    waited.start();
    const auto busySince = [&](const std::vector<qint64>& from) {
        const std::vector<qint64> now = instanceActivity(cluster);
        return std::accumulate(now.begin(), now.end(), qint64(0)) - std::accumulate(from.begin(), from.end(), qint64(0));
    };
    while (busySince(atStart) < 5000 && waited.elapsed() < 60000) usleep(10000);
    for (auto& h : hosts) signalProcess(*h, SIGSTOP);
    std::vector<int> served;
    for (auto& h : hosts) served.push_back(servingInstance(cluster, *h));
    const int killed = served[0];
    ASSERT_GE(killed, 0) << "the first run's instance could not be told";

    // The first run's instance is killed while its runs stand in the middle of their requests
    // (each was stopped while asking), then every run goes on.
    ASSERT_EQ(hosts[0]->state(), QProcess::Running) << "the run ended before its instance was killed";
    cluster.servers[killed]->kill();
    for (auto& h : hosts) signalProcess(*h, SIGCONT);

    int wentOn = 0, ended = 0;
    for (int i = 0; i < kRuns; ++i) {
        const HostRun run = finishHost(*hosts[i]);
        // A run whose instance could not be told may have been on the killed one.
        const bool onKilled = served[i] == killed || served[i] < 0;
        SCOPED_TRACE(QStringLiteral("run %1 on instance %2, killed %3").arg(i).arg(served[i]).arg(killed).toStdString());
        if (run.exitCode == 0) {
            EXPECT_EQ(printedText(pdfs[i]), expected);
            if (onKilled) ++wentOn;
            continue;
        }
        EXPECT_TRUE(onKilled) << "a run on an instance that stayed up failed: " << run.errors.toStdString();
        EXPECT_EQ(run.exitCode, 1) << run.errors.toStdString();
        EXPECT_TRUE(run.errors.contains(QStringLiteral("servidor de aplicaciones"), Qt::CaseInsensitive)) << run.errors.toStdString();
        EXPECT_FALSE(QFile::exists(pdfs[i])) << "a failed run left a PDF";
        ++ended;
        std::printf("run %d ended with: %s\n", i, qUtf8Printable(run.errors.trimmed()));
        // Until haproxy has taken the dead instance out, each request hashed to it is sent to
        // the next instance in turn, so a new run's begin and its batches may land on
        // different instances; once it is out, a session's requests all hash to one again.
        ASSERT_TRUE(cluster.balancer->waitUntilOut(killed, 60000)) << cluster.balancer->output().toStdString();
        QProcess rerun;
        startHostReport(rerun, cluster.balancer->address(), pdfs[i]);
        const HostRun again = finishHost(rerun);
        ASSERT_EQ(again.exitCode, 0) << again.errors.toStdString();
        EXPECT_EQ(printedText(pdfs[i]), expected);
    }
    std::printf("runs on the killed instance: %d went on elsewhere, %d ended with a message and were run again\n", wentOn, ended);
}

}  // namespace
