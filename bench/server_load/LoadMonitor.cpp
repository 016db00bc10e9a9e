// The load benchmark's watchdog and resource sampler; see LoadMonitor.h. Process sizes come
// from /proc; PostgreSQL's connections from one libpq connection of the sampler's own.
#include "bench/server_load/LoadMonitor.h"

#include "platform/data/wire/Transport.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QMap>
#include <QRegularExpression>
#include <httplib.h>
#include <libpq-fe.h>
#include <memory>

namespace {

using Clock = std::chrono::steady_clock;

// A field of /proc/PID/status in kB ("VmRSS", "VmHWM"), as MB; 0 when the process is gone.
double statusMb(qint64 pid, const QByteArray& field)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    // The colon makes the whole field name count, not a mere beginning. A line "VmRSS:   204800
    // kB" is cut to "204800 kB", then to its number, and gives 200 MB.
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field + ':')) return line.mid(field.size() + 1).trimmed().split(' ').value(0).toDouble() / 1024.0;
    // A process without the field, such as one that has ended but is not yet reaped, reads as 0
    // too.
    return 0;
}

// The parent of a process, from /proc/PID/stat (the field after the command's closing parenthesis and state).
qint64 parentOf(const QString& pid)
{
    QFile stat(QStringLiteral("/proc/") + pid + QStringLiteral("/stat"));
    if (!stat.open(QIODevice::ReadOnly)) return 0;
    // The command may itself hold spaces and parentheses, so only what follows the last one is
    // split: "4711 (postgres: x) S 1200 ..." leaves "S 1200 ...", whose second field is the
    // parent, 1200.
    const QList<QByteArray> f = stat.readAll().split(')').last().trimmed().split(' ');
    return f.value(1).toLongLong();
}

const Credentials kProbeUser{QStringLiteral("demo"), QStringLiteral("demo")};

// The probe's requests: a trivial records request (the company's retirement reasons, a handful
// of rows), then a read run with one such read, so that a server whose runs are stuck is found
// even while its plain requests are answered. A run refused by the server (all its places
// taken) is an answer too. Raises what failed.
void probeRequests(AppServer& server)
{
    const QVector<ParamValue> companyOnly{{QStringLiteral("codempr"), TFieldType::ftSmallint, Variant::fromInteger(1)}};
    server.getRecords(kProbeUser, QStringLiteral("DtsPNmMdeja"), {}, companyOnly);
    RunInfo run;
    try {
        run = server.beginRun(kProbeUser);
    } catch (const AppServerError& e) {
        // Only a timeout counts against the server here. After any other refusal there is no run
        // id, so the batch and the end are left out and the probe passes.
        if (e.kind == AppServerErrorKind::Timeout) throw;
        return;
    }
    // The results are not looked at; the probe passes when the calls return without raising.
    server.batch(kProbeUser, run.id, {BatchItem::records(QStringLiteral("DtsPNmMdeja"), companyOnly)});
    server.endRun(kProbeUser, run.id);
}

// Sleeps up to a second, waking early when finishing is set.
void pause(const std::atomic<bool>& finishing)
{
    // Ten short sleeps in place of one long one, so finish() waits about a tenth of a second at
    // most for a pause to end.
    for (int i = 0; i < 10 && !finishing; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

}  // namespace

// One probe on a session of its own; an empty result means that it passed.
QString probeInstance(const QString& address, int timeoutMs)
{
    try {
        probeRequests(*openTransport({QStringLiteral("http"), address, {}, timeoutMs}));
        return {};
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what()).left(160);
    }
}

QString threadSummary(const QString& backtraces)
{
    // A frame line: "#5  0x000055fd23fcfb99 in ReadRuns::Private::reapLocked (this=...) at ...",
    // or without the address for inlined frames.
    static const QRegularExpression frame(QStringLiteral("^#\\d+\\s+(?:0x[0-9a-f]+ in )?([^ (]+)"),
                                          QRegularExpression::MultilineOption);
    // Names from the C++ library, the thread library and the lock code are passed over, so that
    // the wait is put down to the program's own function that led to it.
    const auto ours = [](const QString& function) {
        return !function.startsWith(QLatin1String("std::")) && !function.startsWith(QLatin1Char('_')) &&
               !function.startsWith(QLatin1String("lll_")) && !function.startsWith(QLatin1String("futex")) &&
               !function.startsWith(QLatin1String("pthread")) && function != QLatin1String("??");
    };
    // QMap keeps the callers sorted by name, so equal backtraces give equal summaries.
    QMap<QString, int> joining, locking;
    int threads = 0;
    // The piece before the first header is dropped, so a thread is counted only if a line break
    // comes before its "Thread ".
    for (const QString& thread : backtraces.split(QStringLiteral("\nThread ")).mid(1)) {
        ++threads;
        // A thread whose frames show both is counted as joining, and so only once.
        const bool joins = thread.contains(QLatin1String("std::thread::join")), locks = thread.contains(QLatin1String("__lll_lock_wait"));
        if (!joins && !locks) continue;
        QString caller;
        // Frames run from the innermost outwards, so the first name accepted is the nearest
        // caller. With __lll_lock_wait, pthread_mutex_lock and ReadRuns::begin, the last is taken;
        // without an accepted name the key is empty.
        for (auto it = frame.globalMatch(thread); it.hasNext() && caller.isEmpty();) {
            const QString function = it.next().captured(1);
            if (ours(function)) caller = function;
        }
        ++(joins ? joining : locking)[caller];
    }
    // Gives the sum and its parts, as in "3 (A::x 2, B::y 1)", or "0 ()" when no thread waits in
    // that way.
    const auto listed = [](const QMap<QString, int>& callers) {
        int all = 0;
        QStringList parts;
        for (auto it = callers.cbegin(); it != callers.cend(); ++it) {
            all += it.value();
            parts.append(QStringLiteral("%1 %2").arg(it.key()).arg(it.value()));
        }
        return QStringLiteral("%1 (%2)").arg(all).arg(parts.join(QStringLiteral(", ")));
    };
    // The last two texts are put in by a single arg() call, so a "%3" inside the first could not
    // be replaced by the second.
    return QStringLiteral("%1 threads; joining a thread: %2; waiting for a mutex: %3").arg(threads).arg(listed(joining), listed(locking));
}

double residentMb(qint64 pid) { return statusMb(pid, "VmRSS"); }

// The kernel keeps this high-water mark itself, so it also covers peaks that fall between two
// samples.
double peakResidentMb(qint64 pid) { return statusMb(pid, "VmHWM"); }

InstanceWatch::InstanceWatch(QString name, QString address, std::chrono::seconds wedgeAfter, int probeTimeoutMs,
                             std::function<void(const QString&)> onWedged)
    : name_(std::move(name)), address_(std::move(address)), wedgeAfter_(wedgeAfter), probeTimeoutMs_(probeTimeoutMs),
      onWedged_(std::move(onWedged))
{
}

// Destroying a std::thread that is still joinable ends the program, so the loop is told to end and
// is joined first.
InstanceWatch::~InstanceWatch() { finish(); }

// The thread holds this, so the object has to stay where it is until finish(). Starting again
// while the thread is joinable would end the program.
void InstanceWatch::start() { thread_ = std::thread([this] { loop(); }); }

void InstanceWatch::finish()
{
    // Set before the join, or the loop would not end. A second call finds nothing to join and does
    // no harm.
    finishing_ = true;
    if (thread_.joinable()) thread_.join();
}

QString InstanceWatch::wedgeReason() const
{
    const std::lock_guard<std::mutex> hold(lock_);
    return reason_;
}

double InstanceWatch::slowestProbeMs() const
{
    const std::lock_guard<std::mutex> hold(lock_);
    return slowestProbeMs_;
}

void InstanceWatch::loop()
{
    const QString host = address_.section(QLatin1Char(':'), 0, 0);
    const int port = address_.section(QLatin1Char(':'), 1).toInt();
    httplib::Client health(host.toStdString(), port);
    health.set_connection_timeout(std::chrono::milliseconds(probeTimeoutMs_));
    health.set_read_timeout(std::chrono::milliseconds(probeTimeoutMs_));
    health.set_write_timeout(std::chrono::milliseconds(probeTimeoutMs_));
    ConnectionTarget target{QStringLiteral("http"), address_, {}, probeTimeoutMs_};
    std::unique_ptr<AppServer> records;
    // The time runs from the start of the watch, so an instance that never passes a probe is found
    // after wedgeAfter_ as well.
    auto lastPass = Clock::now();
    QString lastFailure;
    while (!finishing_) {
        const auto started = Clock::now();
        QString failure;
        const auto answer = health.Get("/v1/health");
        if (!answer)
            failure = QStringLiteral("health: ") + QString::fromStdString(httplib::to_string(answer.error()));
        else if (answer->status != 200)
            failure = QStringLiteral("health: status %1").arg(answer->status);
        else {
            try {
                // The session is kept from probe to probe and dropped after a failure, so the next
                // probe opens a new one.
                if (!records) records = openTransport(target);
                probeRequests(*records);
            } catch (const std::exception& e) {
                failure = QStringLiteral("requests: ") + QString::fromUtf8(e.what()).left(160);
                records.reset();
            }
        }
        const auto now = Clock::now();
        {
            const std::lock_guard<std::mutex> hold(lock_);
            // Failed probes count too, so a timeout shows up here with the full time it took.
            slowestProbeMs_ = std::max(slowestProbeMs_, std::chrono::duration<double, std::milli>(now - started).count());
        }
        if (failure.isEmpty()) {
            lastPass = now;
        } else {
            ++failedProbes_;
            lastFailure = failure;
            // Single failures are borne. With a limit of 30 s and the last pass at 100 s, a
            // failure ending at 129 s is only counted, while one at 131 s makes the instance
            // wedged.
            if (now - lastPass > wedgeAfter_) {
                const QString why = QStringLiteral("%1: no probe passed for %2 s (last: %3)")
                                        .arg(name_)
                                        .arg(std::chrono::duration_cast<std::chrono::seconds>(now - lastPass).count())
                                        .arg(lastFailure);
                {
                    // The reason is stored before the flag is set, so it is there for whoever sees
                    // the flag. The lock is released before the callback, which may therefore call
                    // wedgeReason().
                    const std::lock_guard<std::mutex> hold(lock_);
                    reason_ = why;
                }
                wedged_ = true;
                // Runs on the watch's own thread, so it must not call finish(), which would join
                // that thread with itself. The return after it limits the callback to one call.
                onWedged_(why);
                return;
            }
        }
        // A probe that took a second or longer is followed by the next at once.
        if (now - started < std::chrono::seconds(1)) pause(finishing_);
    }
}

// figures_ has one entry for each server, at the same index. Its size comes from the member
// servers_, as the parameter has been moved from, so servers_ has to be declared before it.
ResourceSampler::ResourceSampler(std::vector<std::pair<QString, qint64>> servers, qint64 postmaster, QString pgConninfo)
    : servers_(std::move(servers)), postmaster_(postmaster), pgConninfo_(std::move(pgConninfo)), figures_(servers_.size())
{
}

ResourceSampler::~ResourceSampler() { finish(); }

void ResourceSampler::start() { thread_ = std::thread([this] { loop(); }); }

void ResourceSampler::finish()
{
    finishing_ = true;
    if (!thread_.joinable()) return;
    thread_.join();
    const std::lock_guard<std::mutex> hold(lock_);
    // Catches a peak between two samples, or after the last. A process already gone reads as 0,
    // and the maximum then keeps the sampled peak.
    for (size_t i = 0; i < servers_.size(); ++i) figures_[i].peakMb = std::max(figures_[i].peakMb, peakResidentMb(servers_[i].second));
}

void ResourceSampler::loop()
{
    PGconn* pg = nullptr;
    if (!pgConninfo_.isEmpty()) {
        // Both limits are 5 s, so a database that hangs delays the memory samples but does not
        // hold them up for ever.
        pg = PQconnectdb((pgConninfo_ + QStringLiteral(" connect_timeout=5 options='-c statement_timeout=5000'")).toUtf8().constData());
        if (PQstatus(pg) != CONNECTION_OK) std::fprintf(stderr, "server_load_bench: no PostgreSQL connection for the sampler\n");
    }
    const auto started = Clock::now();
    while (!finishing_) {
        const double t = std::chrono::duration<double>(Clock::now() - started).count();
        // Comes before the query, as it appends the entry that the connection figures are then
        // added to.
        sample(t);
        if (pg && PQstatus(pg) == CONNECTION_OK) {
            // Leaves out the server's background processes and the sampler's own connection, so
            // the counts are those of the load.
            PGresult* r = PQexec(pg,
                                 "SELECT count(*), count(*) FILTER (WHERE state = 'active') FROM pg_stat_activity"
                                 " WHERE backend_type = 'client backend' AND pid <> pg_backend_pid()");
            if (PQresultStatus(r) == PGRES_TUPLES_OK) {
                const int all = std::atoi(PQgetvalue(r, 0, 0)), active = std::atoi(PQgetvalue(r, 0, 1));
                const std::lock_guard<std::mutex> hold(lock_);
                pgConnections_ = std::max(pgConnections_, all);
                pgActive_ = std::max(pgActive_, active);
                // last() gives a copy, so the extended object has to be put back in place of the
                // old one. Only this thread appends, so the last entry is still the one of this
                // pass.
                QJsonObject last = samples_.last().toObject();
                last.insert(QStringLiteral("pg_connections"), all);
                last.insert(QStringLiteral("pg_active"), active);
                samples_.replace(samples_.size() - 1, last);
            }
            PQclear(r);
        }
        pause(finishing_);
    }
    // libpq wants PQfinish for a failed connection as well, so only the null pointer is left out.
    if (pg) PQfinish(pg);
}

void ResourceSampler::sample(double t)
{
    QJsonObject s{{QStringLiteral("t"), qRound(t * 10) / 10.0}};
    // The sizes are read before the lock is taken, so the walk through /proc does not keep the
    // getters waiting.
    std::vector<double> now(servers_.size());
    for (size_t i = 0; i < servers_.size(); ++i) {
        now[i] = residentMb(servers_[i].second);
        s.insert(servers_[i].first + QStringLiteral("_rss_mb"), qRound(now[i] * 10) / 10.0);
    }
    double pg = 0;
    if (postmaster_ > 0) {
        pg = residentMb(postmaster_);
        // Adds the postmaster's direct children. Shared memory counts in each process that has
        // touched it, so the sum can exceed what is really in use. A process that ends meanwhile
        // adds 0.
        for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            if (pid.front().isDigit() && parentOf(pid) == postmaster_) pg += residentMb(pid.toLongLong());
        s.insert(QStringLiteral("pg_rss_mb"), qRound(pg * 10) / 10.0);
    }
    const std::lock_guard<std::mutex> hold(lock_);
    for (size_t i = 0; i < servers_.size(); ++i) {
        if (now[i] == 0) continue;  // gone (killed after a wedge): its last size stays the end
        figures_[i].peakMb = std::max(figures_[i].peakMb, now[i]);
        figures_[i].endMb = now[i];
    }
    if (postmaster_ > 0) {
        pg_.peakMb = std::max(pg_.peakMb, pg);
        pg_.endMb = pg;
    }
    samples_.append(s);
}

// In the order in which the servers were given to the constructor.
std::vector<ResourceSampler::Figures> ResourceSampler::servers() const
{
    const std::lock_guard<std::mutex> hold(lock_);
    return figures_;
}

ResourceSampler::Figures ResourceSampler::postgres() const
{
    const std::lock_guard<std::mutex> hold(lock_);
    return pg_;
}

// The highest number seen at a sample, 0 without a connection. The most active ones may stem from
// another moment.
int ResourceSampler::mostPgConnections() const
{
    const std::lock_guard<std::mutex> hold(lock_);
    return pgConnections_;
}

int ResourceSampler::mostActivePgConnections() const
{
    const std::lock_guard<std::mutex> hold(lock_);
    return pgActive_;
}

QJsonArray ResourceSampler::samples() const
{
    const std::lock_guard<std::mutex> hold(lock_);
    return samples_;
}
