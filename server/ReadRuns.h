// Read runs: a report run's snapshot kept open on the server. Beginning a run starts a thread of
// its own, which opens a connection, starts a read transaction and then reads every batch of
// the run from that snapshot, until the run is ended, cancelled, left idle, its session logs out
// or the server stops. Runs are capped in all and per user. One instance per server process
// (the HTTP service shares it among its workers; an embedded LocalAppServer has its own); a run
// lives in the process that began it.
//
// A run's states, all changed under the one lock of the instance (see ReadRuns.cpp):
//   Opening  its thread opens the connection and the snapshot; counted, not yet usable
//   Idle     open, waiting for a batch (ends itself after the idle time)
//   Reading  its thread reads a batch
//   Closing  asked to end (ended, cancelled, expired, logged out, database lost, shutdown);
//            its thread rolls back, closes the connection and removes the run
// A run's thread is its only owner: the one that opens and closes its connection and the only
// one that removes it from the table. Nothing joins it; the instance waits for every run's
// thread to be gone before it is destroyed.
#pragma once

#include "platform/data/wire/Batch.h"
#include "server/Authenticator.h"
#include "server/DatabaseTarget.h"

#include <chrono>
#include <memory>

struct ReadRunLimits {
    int maxRuns = 16;        // runs at once in all; one more is refused (Unavailable)
    int maxRunsPerUser = 4;  // of one user, on all his sessions
    std::chrono::milliseconds idle{30000};  // a run unused this long is ended
};

class ReadRuns {
public:
    explicit ReadRuns(const DatabaseTarget& target, ReadRunLimits limits = {});
    ~ReadRuns();  // ends every run and waits for their threads
    ReadRuns(const ReadRuns&) = delete;
    ReadRuns& operator=(const ReadRuns&) = delete;

    // All thread-safe. A run belongs to the user who began it; an id that is unknown, ended,
    // expired or another user's raises NotFound. A batch of a cancelled run fails with
    // Database ("La lectura fue cancelada") and the run is over. session names the HTTP session
    // that began it (empty in-process), so that its logout ends it.
    RunInfo begin(const UserInfo& user, const QString& session = {});
    // Reads on the run's thread under the caller's current RequestControl (its deadline and
    // stop interrupt the run's statement); raises Unavailable when the run's database went away.
    QVector<BatchResult> batch(const QString& id, const UserInfo& user, const QVector<BatchItem>& items);
    void end(const QString& id, const UserInfo& user);
    // Stops the statement the run is executing (sqlite3_interrupt; PostgreSQL's cancel request)
    // and ends the run. Returns at once; unknown ids are ignored.
    void cancel(const QString& id, const UserInfo& user);
    // Ends the runs a session began (its logout).
    void endSession(const QString& session);
    // Ends every run and waits until their threads are gone; later begins are refused.
    void endAll();

    int active() const;  // runs now counted (opening, open or closing)

private:
    struct Run;
    struct Private;
    std::unique_ptr<Private> d_;
};
