// The clients of the many-users load benchmark (server_load_bench): report clients that run the
// whole report's reads through the client's dataset layer and transport with read-ahead (or
// quorix-host report processes in a loop), and lookup clients that send the lookup dialog's
// queries with a session each. Every client loops until the tally says stop or its deadline
// passes; each request is bounded by the answer timeout, so a wedged server ends a client's
// request with an error rather than holding it for ever. What they measure goes into one
// LoadTally shared by all of them.
#pragma once

#include <QMap>
#include <QString>
#include <atomic>
#include <chrono>
#include <mutex>
#include <vector>

using LoadClock = std::chrono::steady_clock;

class LoadTally {
public:
    void reportDone(double seconds, int batches);
    void lookupDone(double millis);
    // A failure a client met; after stop() it is counted apart (the run is being torn down).
    void failed(const QString& kind);
    void requestSent() { ++requests_; }

    // Asks every client to end after its current request.
    void stop(const QString& why);
    bool stopping() const { return stopping_; }
    QString stopReason() const;

    // Copies under the lock, for the summary at the end.
    std::vector<double> reportSeconds() const;
    std::vector<double> lookupMillis() const;
    QMap<QString, int> errors() const;
    int errorsAfterStop() const { return afterStop_; }
    long long requests() const { return requests_; }
    long long reports() const;
    long long lookups() const;
    long long batches() const;
    // Whether a request got no answer within the answer timeout before the stop.
    bool sawTimeout() const { return sawTimeout_; }

private:
    mutable std::mutex lock_;
    std::vector<double> reportSeconds_, lookupMillis_;
    QMap<QString, int> errors_;
    QString stopReason_;
    long long batches_ = 0;
    std::atomic<long long> requests_{0};
    std::atomic<int> afterStop_{0};
    std::atomic<bool> stopping_{false};
    std::atomic<bool> sawTimeout_{false};
};

struct LoadTarget {
    QString address;         // "127.0.0.1:port": the server or haproxy
    int answerTimeoutMs = 60000;
    LoadClock::time_point deadline;
};

// Once, before any client: registers the transport "counted-http" (the HTTP transport with
// every request counted in tally) and takes over the dataset layer's read-ahead log, so a
// report that began no read run is counted with the reason.
void prepareClients(LoadTally& tally);

// Whole reports of company 1 (June 2024, prototype 2, provision 1) as the module reads them:
// the contract selection and the launch's checks, then a read run over the selection with the
// per-contract opens served by the read-ahead. Returns when told to stop or past the deadline.
void runReportClient(const LoadTarget& target, LoadTally& tally);

// The same reports as quorix-host report processes writing a PDF, one after another.
void runHostReportClient(const LoadTarget& target, const QString& hostExe, const QString& pdf, LoadTally& tally);

// The lookup dialog's queries of the report window's two lookup buttons (prototypes and
// provisions of company 1), each first for its fields only and then in full, round and round
// on one session; index staggers where each client starts in the round.
void runLookupClient(const LoadTarget& target, int index, LoadTally& tally);
