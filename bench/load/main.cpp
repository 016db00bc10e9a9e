// load_bench: the report's requests against qnmrprce-server over loopback, as measured for
// bench/README.md. First one client alone (the cost of one request over loopback, and the
// same requests on the in-process server for comparison), then CLIENTS clients at once for
// SECONDS seconds: requests per second and the latency percentiles of single requests.
//   load_bench [CONTRACTS [CLIENTS [SECONDS]]]     (defaults: 300, 32, 5)
// Also the bare HTTP round trip (an empty GET) for comparison. With QX_PG_CONN (a database the
// benchmark may overwrite) and haproxy installed, also the time of one session lookup there,
// and the same CLIENTS clients on PostgreSQL against one instance directly, through haproxy on
// that one instance, and through haproxy on three instances. Uses the load tests' request
// sequence, server process and load balancer (tests/perf).
#include "platform/data/remote/HttpTransport.h"
#include "platform/data/wire/Transport.h"
#include "server/LocalAppServer.h"
#include "server/SessionStore.h"
#include "server/demo/DemoData.h"
#include "tests/perf/LoadBalancer.h"
#include "tests/perf/ReportRequests.h"
#include "tests/perf/ServerProcess.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <httplib.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Passes every call on and keeps how long each took, in microseconds.
class TimedServer : public AppServer {
public:
    explicit TimedServer(AppServer& inner) : inner_(inner) {}

    Packet getRecords(const Credentials& who, const QString& provider, const QString& commandText,
                      const QVector<ParamValue>& params) override
    {
        const auto started = Clock::now();
        Packet p = inner_.getRecords(who, provider, commandText, params);
        keep(started);
        return p;
    }

    Variant invoke(const Credentials& who, const QString& method, QVector<Variant>& args) override
    {
        const auto started = Clock::now();
        Variant v = inner_.invoke(who, method, args);
        keep(started);
        return v;
    }

    std::vector<double> micros;

private:
    void keep(Clock::time_point started)
    {
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - started).count());
    }

    AppServer& inner_;
};

std::unique_ptr<AppServer> httpClient(const QString& address)
{
    ConnectionTarget target;
    target.protocol = QStringLiteral("http");
    target.server = address;
    return openTransport(target);
}

double percentile(std::vector<double>& v, double p)
{
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

// CPU seconds (user + system) a process has used so far: this one, or another by its id.
double cpuSeconds(qint64 pid = 0)
{
    if (pid == 0) {
        rusage use{};
        getrusage(RUSAGE_SELF, &use);
        return double(use.ru_utime.tv_sec + use.ru_stime.tv_sec) + double(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
    }
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return 0;
    // Fields 14 and 15 (utime, stime) in clock ticks, counted after the command's closing parenthesis.
    const QList<QByteArray> f = stat.readAll().split(')').last().trimmed().split(' ');
    return (f.value(11).toDouble() + f.value(12).toDouble()) / double(sysconf(_SC_CLK_TCK));
}

const Credentials kUser{QStringLiteral("demo"), QStringLiteral("demo")};

// Mean microseconds per request of one whole run of the report's requests.
double oneClient(AppServer& server, const ReportRequestPlan& plan, int& requests)
{
    runReportRequests(server, kUser, plan);  // warm: login, statements prepared, pages cached
    TimedServer timed(server);
    const auto started = Clock::now();
    requests = runReportRequests(timed, kUser, plan).requests;
    return std::chrono::duration<double, std::micro>(Clock::now() - started).count() / requests;
}

// clients clients at once for seconds seconds against address, each with its own period and
// provision; prints requests per second and latency percentiles. Returns the clients that failed.
int manyClients(const QString& what, const QString& address, const ReportRequestPlan& plan, int clients, int seconds)
{
    std::mutex lock;
    std::vector<double> all;
    std::atomic<int> errors{0};
    std::vector<std::thread> threads;
    const auto started = Clock::now();
    const auto until = started + std::chrono::seconds(seconds);
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&, c] {
            ReportRequestPlan mine = plan;
            mine.month = 1 + c % 12;
            mine.provision = 1 + c % 5;
            try {
                const auto client = httpClient(address);
                TimedServer timed(*client);
                while (Clock::now() < until) runReportRequests(timed, kUser, mine);
                const std::lock_guard<std::mutex> hold(lock);
                all.insert(all.end(), timed.micros.begin(), timed.micros.end());
            } catch (const Exception& e) {
                ++errors;
                std::fprintf(stderr, "client %d: %s\n", c, e.Message.toUtf8().constData());
            }
        });
    }
    for (std::thread& t : threads) t.join();
    const double elapsed = std::chrono::duration<double>(Clock::now() - started).count();
    std::printf("%s, %d clients, %.1f s: %zu requests, %.0f requests/s, latency p50 %.0f us, p99 %.0f us, "
                "max %.0f us, %d errors\n",
                what.toUtf8().constData(), clients, elapsed, all.size(), double(all.size()) / elapsed, percentile(all, 0.50), percentile(all, 0.99),
                percentile(all, 1.0), errors.load());
    return errors.load();
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    registerHttpTransports();
    const QStringList a = app.arguments();
    const int contracts = a.size() > 1 ? a[1].toInt() : 300;
    const int clients = a.size() > 2 ? a[2].toInt() : 32;
    const int seconds = a.size() > 3 ? a[3].toInt() : 5;

    QTemporaryDir dir;
    const QString database = dir.filePath(QStringLiteral("load.db"));
    {
        SqlConnection connection({Backend::SQLite, database}, ConnectionRole::Owner, true);
        DemoOptions options;
        options.contracts = contracts;
        buildDemoData(connection, options);
    }
    ReportRequestPlan plan;
    plan.month = 6;
    plan.keepAnswers = false;

    int requests = 0;
    {
        LocalAppServer local(database, LocalServerOptions{false, false});
        const double perRequest = oneClient(local, plan, requests);
        std::printf("in-process, 1 client: %d requests, %.1f us per request\n", requests, perRequest);
    }
    ServerProcess server(database);
    server.start();
    {
        const auto client = httpClient(server.address());
        const double clientBefore = cpuSeconds(), serverBefore = cpuSeconds(server.processId());
        const double perRequest = oneClient(*client, plan, requests);
        // Both runs of oneClient count here (the warm one too): 2 * requests.
        const double clientCpu = (cpuSeconds() - clientBefore) * 1e6 / (2.0 * requests);
        const double serverCpu = (cpuSeconds(server.processId()) - serverBefore) * 1e6 / (2.0 * requests);
        std::printf("loopback HTTP, 1 client: %d requests, %.1f us per request (CPU per request: client %.0f us, "
                    "server %.0f us)\n", requests, perRequest, clientCpu, serverCpu);
    }

    {
        // The bare transport: an empty GET on a kept-alive connection, nothing decoded.
        httplib::Client raw("127.0.0.1", server.port());
        raw.set_tcp_nodelay(true);
        raw.set_keep_alive(true);
        constexpr int kPings = 2000;
        for (int i = 0; i < 100; ++i) raw.Get("/v1/health");
        const auto started = Clock::now();
        for (int i = 0; i < kPings; ++i)
            if (!raw.Get("/v1/health")) std::fprintf(stderr, "health request failed\n");
        std::printf("loopback HTTP, bare GET round trip: %.1f us\n",
                    std::chrono::duration<double, std::micro>(Clock::now() - started).count() / kPings);
    }

    int errors = manyClients(QStringLiteral("loopback HTTP, SQLite"), server.address(), plan, clients, seconds);

    const QString pg = qEnvironmentVariable("QX_PG_CONN");
    if (pg.isEmpty() || !LoadBalancer::available()) {
        std::printf("QX_PG_CONN unset or haproxy missing: no PostgreSQL and load-balancer runs\n");
        return errors ? 1 : 0;
    }
    {
        SqlConnection connection(DatabaseTarget::parse(QStringLiteral("postgresql:") + pg), ConnectionRole::Owner);
        DemoOptions options;
        options.contracts = contracts;
        buildDemoData(connection, options);
        // What every request pays for sessions in the database: one lookup of its token.
        SessionStore sessions(connection, std::chrono::hours(8));
        const QString token = sessions.open({kUser.user, {}});
        constexpr int kLookups = 5000;
        const auto started = Clock::now();
        for (int i = 0; i < kLookups; ++i)
            if (!sessions.find(token)) std::fprintf(stderr, "session lookup failed\n");
        std::printf("PostgreSQL, session lookup: %.1f us\n",
                    std::chrono::duration<double, std::micro>(Clock::now() - started).count() / kLookups);
        sessions.close(token);
    }
    // The instances as scripts/cluster.sh starts them (server/README.md), each with the
    // default database workers.
    const QStringList instanceOptions{QStringLiteral("--keep-alive"), QStringLiteral("30"), QStringLiteral("--trusted-proxy"),
                                      QStringLiteral("127.0.0.1")};
    {
        ServerProcess one(QStringLiteral("postgresql:") + pg, instanceOptions);
        one.start();
        errors += manyClients(QStringLiteral("PostgreSQL, one instance directly"), one.address(), plan, clients, seconds);
        // haproxy's own cost: the same instance behind it.
        LoadBalancer balancer({one.address(), one.address(), one.address()});
        balancer.start();
        errors += manyClients(QStringLiteral("PostgreSQL, haproxy on one instance"), balancer.address(), plan, clients, seconds);
    }
    std::vector<std::unique_ptr<ServerProcess>> instances;
    QStringList addresses;
    for (int i = 0; i < 3; ++i) {
        instances.push_back(std::make_unique<ServerProcess>(QStringLiteral("postgresql:") + pg, instanceOptions));
        instances.back()->start();
        addresses.append(instances.back()->address());
    }
    LoadBalancer balancer(addresses);
    balancer.start();
    errors += manyClients(QStringLiteral("PostgreSQL, haproxy on three instances"), balancer.address(), plan, clients, seconds);
    return errors ? 1 : 0;
}
