// Read runs: a report run's snapshot kept open on the server. Beginning a run opens a
// connection of its own on a thread of its own, starts a read transaction there and answers an
// id; every batch of the run is read on that thread, from that snapshot, until the run ends,
// is cancelled, or stays unused for the idle time. The number of runs at once is capped.
// One instance per server process (the HTTP service shares it among its workers; an embedded
// LocalAppServer has its own); a run lives in the process that began it, so a load balancer
// must keep a session's requests on one instance while the session lives.
#pragma once

#include "platform/data/wire/Batch.h"
#include "server/Authenticator.h"
#include "server/DatabaseTarget.h"

#include <chrono>
#include <memory>

struct ReadRunLimits {
    int maxRuns = 16;                     // runs at once; one more is refused (Unavailable)
    std::chrono::milliseconds idle{120000};  // a run unused this long is ended
};

class ReadRuns {
public:
    explicit ReadRuns(const DatabaseTarget& target, ReadRunLimits limits = {});
    ~ReadRuns();  // ends every run
    ReadRuns(const ReadRuns&) = delete;
    ReadRuns& operator=(const ReadRuns&) = delete;

    // All thread-safe. A run belongs to the user who began it; an id that is unknown, ended,
    // expired or another user's raises NotFound. A batch of a cancelled run fails with
    // Database ("La lectura fue cancelada") and the run is over.
    RunInfo begin(const UserInfo& user);
    QVector<BatchResult> batch(const QString& id, const UserInfo& user, const QVector<BatchItem>& items);
    void end(const QString& id, const UserInfo& user);
    // Stops the statement the run is executing (sqlite3_interrupt; PostgreSQL's cancel request)
    // and ends the run. Returns at once; unknown ids are ignored.
    void cancel(const QString& id, const UserInfo& user);

    int active() const;  // runs now open

private:
    struct Run;
    struct Private;
    std::unique_ptr<Private> d_;
};
