// What watches a run of the many-users load benchmark (server_load_bench) from outside the
// clients: a watchdog per server instance that probes it every second (GET /v1/health, a
// trivial records request and a read run with one read, each bounded) and calls the instance
// wedged when no probe passed for the wedge time; and a sampler that reads, every second, the
// resident size of every server process and of PostgreSQL (the postmaster and its children,
// summed) and the connections PostgreSQL has open (pg_stat_activity). Each runs on a thread of
// its own, started by start() and ended by finish() (or the destructor); both loops end by
// themselves within a second or the probe's bound of being told to.
#pragma once

#include <QJsonArray>
#include <QString>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class InstanceWatch {
public:
    // name: how the tables call it ("s1"); address "127.0.0.1:port"; onWedged is called once,
    // from the watch's thread, with the reason.
    InstanceWatch(QString name, QString address, std::chrono::seconds wedgeAfter, int probeTimeoutMs,
                  std::function<void(const QString&)> onWedged);
    ~InstanceWatch();

    void start();
    void finish();

    const QString& name() const { return name_; }
    bool wedged() const { return wedged_; }
    QString wedgeReason() const;
    int failedProbes() const { return failedProbes_; }
    double slowestProbeMs() const;

private:
    void loop();

    QString name_, address_;
    std::chrono::seconds wedgeAfter_;
    int probeTimeoutMs_;
    std::function<void(const QString&)> onWedged_;
    std::thread thread_;
    std::atomic<bool> finishing_{false}, wedged_{false};
    std::atomic<int> failedProbes_{0};
    mutable std::mutex lock_;
    QString reason_;
    double slowestProbeMs_ = 0;
};

// One probe of an instance on a connection of its own (a login, then the watch's requests),
// each request bounded by timeoutMs: empty when it answered, else what failed.
QString probeInstance(const QString& address, int timeoutMs);

// A wedged server's threads as gdb wrote them ("thread apply all bt"), in one line: how many
// threads, and of them those joining another thread and those waiting for a mutex, each with
// the first function of ours on its stack ("joining a thread: 1 (ReadRuns::Private::reapLocked)").
QString threadSummary(const QString& backtraces);

// Resident size of one process, in MB: now (VmRSS) and its peak (VmHWM); 0 when it is gone.
double residentMb(qint64 pid);
double peakResidentMb(qint64 pid);

class ResourceSampler {
public:
    // servers: the server processes by name; postmaster 0 and pgConninfo empty when no
    // PostgreSQL is in the run.
    ResourceSampler(std::vector<std::pair<QString, qint64>> servers, qint64 postmaster, QString pgConninfo);
    ~ResourceSampler();

    void start();
    void finish();

    struct Figures {
        double peakMb = 0, endMb = 0;
    };
    // Per server (in the order given), sampled each second; the peak also from VmHWM at finish.
    std::vector<Figures> servers() const;
    Figures postgres() const;           // sum of RSS over its processes
    int mostPgConnections() const;      // client backends, the sampler's own left out
    int mostActivePgConnections() const;
    QJsonArray samples() const;         // one object per second: t, rss per server, pg, connections

private:
    void loop();
    void sample(double t);

    std::vector<std::pair<QString, qint64>> servers_;
    qint64 postmaster_;
    QString pgConninfo_;
    std::thread thread_;
    std::atomic<bool> finishing_{false};
    mutable std::mutex lock_;
    std::vector<Figures> figures_;
    Figures pg_;
    int pgConnections_ = 0, pgActive_ = 0;
    QJsonArray samples_;
};
