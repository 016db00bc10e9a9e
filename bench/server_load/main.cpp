// server_load_bench: many users on qnmrprce-server over loopback, one configuration per run, for
// bench/server_load/run.sh (which builds the databases, starts PostgreSQL and prints the table).
//   server_load_bench --config sqlite|postgres|cluster --database DB [--duration S]
//                     [--report-clients N] [--lookup-clients N] [--reports dataset|host]
//                     [--postmaster PID] [--raw FILE] [--work DIR]
// Starts the servers (one on SQLite, one on PostgreSQL, or three on PostgreSQL behind haproxy),
// runs the report clients and lookup clients for the duration, watches every instance, and
// stops early when one is wedged (no probe passed for 30 s, or a request got no answer within
// 60 s) or ends by itself: a wedged server's threads are written out with gdb, it is killed,
// and the clients end. Prints one Markdown row of the table (and the errors' kinds after it), appends every
// figure with the per-second samples as one JSON line to the raw file.
#include "bench/server_load/LoadClients.h"
#include "bench/server_load/LoadMonitor.h"
#include "platform/data/remote/HttpTransport.h"
#include "tests/perf/LoadBalancer.h"
#include "tests/perf/ServerProcess.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <sys/resource.h>
#include <thread>

namespace {

// Goes to every client through target.answerTimeoutMs. One request that runs into it is enough to
// stop the whole run, see the sawTimeout check in main's loop.
constexpr int kAnswerTimeoutMs = 60000;
// Longer than one request's probe bound, so a single slow probe request does not by itself make an
// instance count as wedged.
constexpr auto kWedgeAfter = std::chrono::seconds(30);
// Bounds each request of a probe, not the probe as a whole, so a probe of several requests may
// take a multiple of it. Used by the watches and again by main when it looks for wedged instances
// after a stop.
constexpr int kProbeTimeoutMs = 10000;
// How long the clients may take to end after the duration before the servers are killed.
constexpr auto kDrainLimit = std::chrono::seconds(180);

// Takes v by value because it sorts: the caller's list keeps its order, which the raw file's
// report_seconds relies on.
double percentile(std::vector<double> v, double p)
{
    // An empty list gives 0, so a run in which no report or lookup finished still prints its row;
    // below, v.size() - 1 would wrap around for it.
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    // Picks a measured value and never interpolates. With 4 values, p = 0.50 gives index 2, the
    // third smallest; with 200 values, p = 0.99 gives index 198. p = 1.0 gives an index equal to
    // the size, which the min brings back to the last element, the maximum.
    return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

// Writes every thread's stack of a wedged server to file, with gdb, bounded in time.
void writeThreads(qint64 pid, const QString& file)
{
    // Blocks the calling thread for at most about 110 s: 10 to start, 90 to write the stacks, 10
    // to go after a kill. The process must still be alive, so main calls this before it kills the
    // server.
    QProcess gdb;
    // gdb writes straight to the file, so no pipe has to be read while this waits. The merged
    // channels put its error messages there too, which tells why stacks are absent when it could
    // not attach.
    gdb.setStandardOutputFile(file);
    gdb.setProcessChannelMode(QProcess::MergedChannels);
    // -batch makes gdb leave after its commands, and pagination is off so that a long listing does
    // not stop for a key press.
    gdb.start(QStringLiteral("gdb"), {QStringLiteral("-p"), QString::number(pid), QStringLiteral("-batch"), QStringLiteral("-ex"),
                                      QStringLiteral("set pagination off"), QStringLiteral("-ex"), QStringLiteral("thread apply all bt")});
    // Without gdb there are no stacks, but the caller goes on to the kill all the same.
    if (!gdb.waitForStarted(10000)) return;
    // Past the limit gdb is killed, and what it wrote until then stays in the file for
    // threadSummary.
    if (!gdb.waitForFinished(90000)) {
        gdb.kill();
        gdb.waitForFinished(10000);
    }
}

// CPU seconds (user and system) of this process and of its children that ended (the host
// processes of --reports host).
double clientCpuSeconds()
{
    // RUSAGE_CHILDREN counts a child only once it has ended and been waited for, so main asks for
    // this after the clients are joined.
    double total = 0;
    for (const int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
        // Zeroed, so a call that fails adds nothing. Example: 3 s user and 1 s system, with 500000
        // and 250000 microseconds, add 4 + 0.75 = 4.75 s.
        rusage use{};
        getrusage(who, &use);
        total += double(use.ru_utime.tv_sec + use.ru_stime.tv_sec) + double(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
    }
    return total;
}

// Whole megabytes for the printed row, 1536.4 as "1536"; the raw file keeps the unrounded figures.
QString megabytes(double mb) { return QString::number(mb, 'f', 0); }

}  // namespace

// Returns 2 for unusable options and 1 when a server or the balancer did not come up. A run that
// got under way returns 0, also when it was stopped early: that shows in the row and its notes,
// not in the exit code.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Many users on qnmrprce-server: whole reports and lookups at once"));
    parser.addHelpOption();
    const QCommandLineOption config(QStringLiteral("config"), QStringLiteral("sqlite, postgres or cluster."), QStringLiteral("name"));
    const QCommandLineOption database(QStringLiteral("database"), QStringLiteral("SQLite file, or PostgreSQL conninfo."), QStringLiteral("db"));
    const QCommandLineOption duration(QStringLiteral("duration"), QStringLiteral("Seconds of load (300)."), QStringLiteral("s"),
                                      QStringLiteral("300"));
    const QCommandLineOption reportClients(QStringLiteral("report-clients"), QStringLiteral("Clients running whole reports (16)."),
                                           QStringLiteral("n"), QStringLiteral("16"));
    const QCommandLineOption lookupClients(QStringLiteral("lookup-clients"), QStringLiteral("Clients running lookups (48)."),
                                           QStringLiteral("n"), QStringLiteral("48"));
    const QCommandLineOption reports(QStringLiteral("reports"),
                                     QStringLiteral("dataset (the client's datasets and read-ahead in this process) or host "
                                                    "(quorix-host report processes)."),
                                     QStringLiteral("how"), QStringLiteral("dataset"));
    const QCommandLineOption postmaster(QStringLiteral("postmaster"), QStringLiteral("PostgreSQL's postmaster, for its size."),
                                        QStringLiteral("pid"), QStringLiteral("0"));
    const QCommandLineOption raw(QStringLiteral("raw"), QStringLiteral("File the run's figures are appended to (JSON lines)."),
                                 QStringLiteral("file"));
    const QCommandLineOption work(QStringLiteral("work"), QStringLiteral("Folder for the PDFs and a wedged server's threads."),
                                  QStringLiteral("dir"), QDir::tempPath());
    parser.addOptions({config, database, duration, reportClients, lookupClients, reports, postmaster, raw, work});
    // Ends the program itself for --help and for unknown options.
    parser.process(app);
    const QString name = parser.value(config);
    if (!QStringList{QStringLiteral("sqlite"), QStringLiteral("postgres"), QStringLiteral("cluster")}.contains(name) ||
        !parser.isSet(database) || !QStringList{QStringLiteral("dataset"), QStringLiteral("host")}.contains(parser.value(reports))) {
        std::fprintf(stderr, "server_load_bench: --config sqlite|postgres|cluster --database DB [--reports dataset|host]\n");
        return 2;
    }
    const bool onPostgres = name != QStringLiteral("sqlite");
    // The server is given the conninfo with the prefix "postgresql:", while the sampler further
    // down gets it bare.
    const QString db = onPostgres ? QStringLiteral("postgresql:") + parser.value(database) : parser.value(database);
    const int seconds = parser.value(duration).toInt();
    const int reporters = parser.value(reportClients).toInt(), lookers = parser.value(lookupClients).toInt();
    const bool hostReports = parser.value(reports) == QStringLiteral("host");
    const QString workDir = parser.value(work);

    registerHttpTransports();
    // Shared by reference between the client threads, the watches' callbacks and this thread. It
    // is declared before all of them so that it outlives them.
    LoadTally tally;
    prepareClients(tally);

    // The instances as scripts/cluster.sh starts them; a single server with its defaults.
    std::vector<std::unique_ptr<ServerProcess>> servers;
    const int instances = name == QStringLiteral("cluster") ? 3 : 1;
    const QStringList clusterOptions{QStringLiteral("--keep-alive"), QStringLiteral("30"), QStringLiteral("--trusted-proxy"),
                                     QStringLiteral("127.0.0.1")};
    // All instances are launched first and waited for afterwards, so their start-up times overlap
    // instead of adding up.
    for (int i = 0; i < instances; ++i) {
        servers.push_back(std::make_unique<ServerProcess>(db, instances > 1 ? clusterOptions : QStringList{}));
        servers.back()->launch();
    }
    std::unique_ptr<LoadBalancer> balancer;
    try {
        for (auto& s : servers) s->waitUntilListening();
        // The balancer is built only when every instance listens, because it takes their
        // addresses.
        if (instances > 1) {
            QStringList addresses;
            for (auto& s : servers) addresses.append(s->address());
            balancer = std::make_unique<LoadBalancer>(addresses);
            balancer->start();
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "server_load_bench: %s\n", e.what());
        return 1;
    }

    // processes, watches and servers share one index, and the sampler returns its figures in the
    // order of processes; the loops below pair them by position, so an instance must be added to
    // all of them in the same order.
    std::vector<std::pair<QString, qint64>> processes;
    std::vector<std::unique_ptr<InstanceWatch>> watches;
    for (int i = 0; i < instances; ++i) {
        const QString label = QStringLiteral("s%1").arg(i + 1);
        processes.emplace_back(label, servers[i]->processId());
        // The callback runs on the watch's own thread, so it only asks for the stop. Finding,
        // dumping and killing the instance is left to the loop in this thread.
        watches.push_back(std::make_unique<InstanceWatch>(label, servers[i]->address(), kWedgeAfter, kProbeTimeoutMs,
                                                          [&tally](const QString& why) { tally.stop(why); }));
    }
    // On SQLite the conninfo is empty, which tells the sampler that there is no PostgreSQL to ask
    // for connections.
    ResourceSampler sampler(processes, parser.value(postmaster).toLongLong(), onPostgres ? parser.value(database) : QString());
    sampler.start();
    for (auto& w : watches) w->start();

    LoadTarget target;
    // Clients go through the balancer when there is one, whereas each watch probes its instance
    // directly; this is how one wedged instance can be told from the others.
    target.address = balancer ? balancer->address() : servers[0]->address();
    target.answerTimeoutMs = kAnswerTimeoutMs;
    // The origin of every time reported: load_s, elapsed_s and stopped_at_s count from here.
    const auto started = LoadClock::now();
    // target is complete before the first thread starts, as the threads read it by reference
    // without a lock.
    target.deadline = started + std::chrono::seconds(seconds);
    std::vector<std::thread> clients;
    // Set to the full count (16 + 48 = 64 by default) before any thread exists. Counting up as
    // threads start could show 0 while clients are still to come, and the loop below would end at
    // once.
    std::atomic<int> running{reporters + lookers};
    for (int c = 0; c < reporters; ++c)
        clients.emplace_back([&, c] {
            // Each host client gets a PDF name of its own from c, so that processes running at the
            // same time do not write over each other's file. c is captured by value, since the
            // loop changes it.
            if (hostReports)
                runHostReportClient(target, QStringLiteral(QX_HOST_EXE), QDir(workDir).filePath(QStringLiteral("report-%1.pdf").arg(c)), tally);
            else
                runReportClient(target, tally);
            --running;
        });
    for (int c = 0; c < lookers; ++c)
        clients.emplace_back([&, c] {
            runLookupClient(target, c, tally);
            --running;
        });

    // Until every client has ended: at the deadline they end after their current request or
    // report; when a watch or a client's timeout stops the run, the wedged instances are found,
    // their threads written out and they are killed, so that requests waiting on them end.
    double loadSeconds = 0, stoppedAt = 0;
    // Taken once, when the load ends, so that requests answered while the clients wind down do not
    // enter the rate.
    long long requestsInLoad = 0;
    QStringList wedged;
    QJsonObject threadFiles;
    QStringList wedgeNotes;
    // wedgeHandled lets the search for wedged instances run once only; drainCut does the same for
    // the last-resort kill.
    bool wedgeHandled = false, drainCut = false;
    QStringList crashed;
    while (running > 0) {
        // Waits in an event loop, so the servers' output is read as it comes: a server whose
        // standard error nobody drains would block in its log's write once the pipe is full.
        QEventLoop wait;
        // One pass every 200 ms, which is also how late a deadline, a timeout or a vanished server
        // may be noticed.
        QTimer::singleShot(200, &wait, &QEventLoop::quit);
        wait.exec();
        // A resident size of 0 means the process is gone. After a stop this is no longer asked,
        // because servers killed further down would look as if they had ended by themselves.
        for (int i = 0; i < instances; ++i) {
            // An instance gone by itself (none is killed before the stop) ends the run too.
            if (tally.stopping() || crashed.contains(watches[i]->name()) || residentMb(servers[i]->processId()) > 0) continue;
            crashed.append(watches[i]->name());
            const QStringList said = servers[i]->errorOutput().trimmed().split(QLatin1Char('\n')).mid(-3);
            wedgeNotes.append(QStringLiteral("%1 ended by itself; the last it wrote: %2").arg(watches[i]->name(), said.join(QStringLiteral(" / "))));
            tally.stop(QStringLiteral("%1 ended by itself").arg(watches[i]->name()));
        }
        if (tally.sawTimeout()) tally.stop(QStringLiteral("a request got no answer within %1 s").arg(kAnswerTimeoutMs / 1000));
        // loadSeconds at 0 means the load is still on. The first pass after the deadline or a stop
        // fixes it, before the probes and gdb below can add their minutes to it.
        if (loadSeconds == 0 && (tally.stopping() || LoadClock::now() >= target.deadline)) {
            loadSeconds = std::chrono::duration<double>(LoadClock::now() - started).count();
            requestsInLoad = tally.requests();
        }
        // With the default 300 s this comes after 480 s. It also applies when a stop was handled
        // earlier and clients still hang on.
        if (LoadClock::now() > target.deadline + kDrainLimit && !drainCut) {
            // Every request is bounded, so this is a last resort: the servers go, and with
            // them whatever the clients still wait for.
            drainCut = wedgeHandled = true;
            stoppedAt = std::chrono::duration<double>(LoadClock::now() - started).count();
            tally.stop(QStringLiteral("the clients had not ended %1 s after the duration").arg(kDrainLimit.count()));
            for (auto& s : servers) s->kill();
        }
        // Everything after this line happens once, in the first pass that sees the stop, whatever
        // caused it.
        if (!tally.stopping() || wedgeHandled) continue;
        wedgeHandled = true;
        stoppedAt = std::chrono::duration<double>(LoadClock::now() - started).count();
        // Every instance is examined, not just one that raised the stop: a client's timeout behind
        // the balancer does not say which server was at fault, and more than one may be stuck.
        for (int i = 0; i < instances; ++i) {
            // An instance that ended by itself has no process left to probe or to attach gdb to.
            if (crashed.contains(watches[i]->name())) continue;
            // A verdict the watch has already reached is taken as it is; otherwise a fresh probe
            // decides. An empty answer means the instance responds, and it is left running for its
            // clients to finish.
            const QString failure = watches[i]->wedged() ? watches[i]->wedgeReason() : probeInstance(servers[i]->address(), kProbeTimeoutMs);
            if (failure.isEmpty()) continue;
            wedged.append(watches[i]->name());
            const QString file = QDir(workDir).filePath(QStringLiteral("%1-%2-threads.txt").arg(name, watches[i]->name()));
            // Must come before the kill, which would take the stacks with it.
            writeThreads(servers[i]->processId(), file);
            QFile written(file);
            // When the file cannot be opened the summary stays empty, and the instance is still
            // noted as wedged and killed.
            const QString summary = written.open(QIODevice::ReadOnly) ? threadSummary(QString::fromUtf8(written.readAll())) : QString();
            threadFiles.insert(watches[i]->name(), QJsonObject{{QStringLiteral("file"), file}, {QStringLiteral("summary"), summary}});
            wedgeNotes.append(QStringLiteral("%1 wedged (%2); its threads (%3): %4").arg(watches[i]->name(), failure, file, summary));
        }
        // The sizes a wedged server had, then the kill that lets its clients' requests end.
        sampler.finish();
        // The kills wait until every instance has been examined, so that one server's end cannot
        // disturb the probe or stacks of another.
        for (int i = 0; i < instances; ++i)
            if (wedged.contains(watches[i]->name())) servers[i]->kill();
    }
    // A client lowers running just before its thread returns, so these joins are short; a thread
    // that is not joined would end the program when the vector is destroyed.
    for (std::thread& t : clients) t.join();
    // The regular end of the sampling, with the servers still alive. After a stop this is the
    // second call.
    sampler.finish();
    for (auto& w : watches) w->finish();
    // Includes the winding down and any time spent in gdb, unlike loadSeconds.
    const double elapsed = std::chrono::duration<double>(LoadClock::now() - started).count();

    // Read after the joins, when no client adds to the tally any more.
    const std::vector<double> reportsDone = tally.reportSeconds(), lookupsDone = tally.lookupMillis();
    const QMap<QString, int> errors = tally.errors();
    int errorCount = 0;
    QJsonObject errorKinds;
    for (auto it = errors.cbegin(); it != errors.cend(); ++it) {
        errorCount += it.value();
        errorKinds.insert(it.key(), it.value());
    }
    const std::vector<ResourceSampler::Figures> sizes = sampler.servers();
    const ResourceSampler::Figures pg = sampler.postgres();
    QJsonObject serverSizes;
    QStringList sizeText;
    // Peak and end size per server, in the order s1, s2, s3.
    for (size_t i = 0; i < sizes.size(); ++i) {
        serverSizes.insert(processes[i].first, QJsonObject{{QStringLiteral("peak_mb"), sizes[i].peakMb}, {QStringLiteral("end_mb"), sizes[i].endMb}});
        sizeText.append(megabytes(sizes[i].peakMb) + QStringLiteral(" / ") + megabytes(sizes[i].endMb));
    }
    // Both numbers are from the load alone: 60000 requests in 300 s give 200 per second, however
    // long the clients then took to end.
    const double requestsPerSecond = double(requestsInLoad) / loadSeconds;

    // "requests" is the total with the winding down included, so dividing it by load_s does not
    // give requests_per_s.
    const QJsonObject figures{
        {QStringLiteral("config"), name},
        {QStringLiteral("when"), QDateTime::currentDateTimeUtc().toString(Qt::ISODate)},
        {QStringLiteral("reports_by"), parser.value(reports)},
        {QStringLiteral("report_clients"), reporters},
        {QStringLiteral("lookup_clients"), lookers},
        {QStringLiteral("duration_s"), seconds},
        {QStringLiteral("load_s"), loadSeconds},
        {QStringLiteral("elapsed_s"), elapsed},
        {QStringLiteral("stopped_early"), tally.stopReason()},
        {QStringLiteral("stopped_at_s"), stoppedAt},
        {QStringLiteral("wedged"), QJsonArray::fromStringList(wedged)},
        {QStringLiteral("crashed"), QJsonArray::fromStringList(crashed)},
        {QStringLiteral("notes"), QJsonArray::fromStringList(wedgeNotes)},
        {QStringLiteral("wedged_threads"), threadFiles},
        {QStringLiteral("reports"), qint64(reportsDone.size())},
        {QStringLiteral("report_p50_s"), percentile(reportsDone, 0.50)},
        {QStringLiteral("report_p99_s"), percentile(reportsDone, 0.99)},
        {QStringLiteral("report_max_s"), percentile(reportsDone, 1.0)},
        {QStringLiteral("report_seconds"), [&] {
             // Rounded to milliseconds to keep the line short: 12.34567 becomes 12.346.
             QJsonArray a;
             for (double s : reportsDone) a.append(qRound(s * 1000) / 1000.0);
             return a;
         }()},
        {QStringLiteral("batches"), tally.batches()},
        {QStringLiteral("lookups"), qint64(lookupsDone.size())},
        {QStringLiteral("lookup_p50_ms"), percentile(lookupsDone, 0.50)},
        {QStringLiteral("lookup_p90_ms"), percentile(lookupsDone, 0.90)},
        {QStringLiteral("lookup_p99_ms"), percentile(lookupsDone, 0.99)},
        {QStringLiteral("lookup_max_ms"), percentile(lookupsDone, 1.0)},
        {QStringLiteral("requests"), tally.requests()},
        {QStringLiteral("client_cpu_s"), clientCpuSeconds()},
        {QStringLiteral("requests_per_s"), requestsPerSecond},
        {QStringLiteral("errors"), errorCount},
        {QStringLiteral("error_kinds"), errorKinds},
        {QStringLiteral("errors_after_stop"), tally.errorsAfterStop()},
        {QStringLiteral("servers"), serverSizes},
        {QStringLiteral("postgres_rss_peak_mb"), pg.peakMb},
        {QStringLiteral("postgres_rss_end_mb"), pg.endMb},
        {QStringLiteral("postgres_connections_most"), sampler.mostPgConnections()},
        {QStringLiteral("postgres_active_most"), sampler.mostActivePgConnections()},
        {QStringLiteral("probe_failures"), [&] {
             // Keyed by the instance's label, like the servers' sizes, so a reader of the raw file
             // can match them.
             QJsonObject o;
             for (auto& w : watches) o.insert(w->name(), w->failedProbes());
             return o;
         }()},
        {QStringLiteral("slowest_probe_ms"), [&] {
             QJsonObject o;
             for (auto& w : watches) o.insert(w->name(), w->slowestProbeMs());
             return o;
         }()},
        {QStringLiteral("samples"), sampler.samples()},
    };
    // Appending a compact object and a line break keeps one run per line, so runs of several
    // configurations can share the file.
    if (parser.isSet(raw)) {
        QFile out(parser.value(raw));
        if (out.open(QIODevice::Append)) out.write(QJsonDocument(figures).toJson(QJsonDocument::Compact) + '\n');
    }

    const QString label = name == QStringLiteral("sqlite") ? QStringLiteral("one server, SQLite")
                          : name == QStringLiteral("postgres") ? QStringLiteral("one server, PostgreSQL")
                                                               : QStringLiteral("three servers behind haproxy, PostgreSQL");
    QStringList crashedLabels;
    for (const QString& c : crashed) crashedLabels.append(c + QStringLiteral(" (crashed)"));
    // Empty for a run that lasted its full duration, so the row then shows the load time alone.
    const QString stopped = tally.stopping() ? QStringLiteral(" (stopped at %1 s)").arg(stoppedAt, 0, 'f', 0) : QString();
    // The columns have to match the table heading, which is printed elsewhere. The strings behind
    // qPrintable are temporaries that live until the call ends, so they cannot be moved into
    // pointers declared beforehand. A run on SQLite shows "-" in both PostgreSQL columns.
    std::printf("| %s | %.0f s%s | %zu | %.2f / %.2f s | %zu | %.1f / %.1f ms | %.0f | %d | %s | %s | %s | %s |\n",
                qPrintable(label), loadSeconds, qPrintable(stopped), reportsDone.size(), percentile(reportsDone, 0.50),
                percentile(reportsDone, 0.99), lookupsDone.size(), percentile(lookupsDone, 0.50), percentile(lookupsDone, 0.99),
                requestsPerSecond, errorCount, wedged.isEmpty() && crashed.isEmpty() ? "none" : qPrintable((wedged + crashedLabels).join(QStringLiteral(", "))),
                qPrintable(sizeText.join(QStringLiteral(", "))),
                onPostgres ? qPrintable(megabytes(pg.peakMb) + QStringLiteral(" / ") + megabytes(pg.endMb)) : "-",
                onPostgres ? qPrintable(QString::number(sampler.mostPgConnections())) : "-");
    // Divided by elapsed and not by loadSeconds, since the CPU time covers the winding down as
    // well: 660 s of CPU over 330 s are 2.0 cores.
    std::printf("  %s: the clients' CPU: %.0f s, %.1f cores on average\n", qPrintable(name), clientCpuSeconds(), clientCpuSeconds() / elapsed);
    if (tally.stopping()) std::printf("  %s: stopped: %s\n", qPrintable(name), qPrintable(tally.stopReason()));
    // The notes come after the row and are indented without a leading bar, which sets them apart
    // from the table's rows.
    for (const QString& note : wedgeNotes) std::printf("  %s: %s\n", qPrintable(name), qPrintable(note));
    for (auto it = errors.cbegin(); it != errors.cend(); ++it)
        std::printf("  %s: %d x %s\n", qPrintable(name), it.value(), qPrintable(it.key()));
    std::fflush(stdout);
    return 0;
}
