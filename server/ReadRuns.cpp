// Read runs on threads of their own (see ReadRuns.h). Each run's thread owns its connection
// (QtSql connections stay on the thread that opened them) and reads the batches handed to it
// one at a time; a cancel reaches the running statement through the database's own interrupt.
#include "server/ReadRuns.h"

#include "platform/data/wire/AppServer.h"
#include "server/BatchReader.h"
#include "server/ServerMethods.h"

#include <QHash>
#include <QLoggingCategory>
#include <QSqlDriver>
#include <QSqlQuery>
#include <condition_variable>
#include <exception>
#include <functional>
#include <future>
#include <libpq-fe.h>
#include <mutex>
#include <sodium.h>
#include <sqlite3.h>
#include <thread>

// Serves each open run from one thread that holds the connection, the read transaction and the
// ProviderRunner as locals of serve. begin registers the run, starts its thread and waits on a
// promise until the transaction is open or opening has failed. batch puts a closure in the run's
// single job slot and sleeps until the thread has executed it, so results and exceptions cross
// back through batch's own locals. end stops and joins the thread, while cancel leaves the join to
// a later reaping. Where both locks are needed, the registry mutex is taken before a run's m.
Q_LOGGING_CATEGORY(lcReadRuns, "qnmrprce.runs")

namespace {

using Job = std::function<void(SqlConnection&, ProviderRunner&)>;

QString newRunId()
{
    // 16 random bytes become an id of 32 hex digits; begin inserts it without looking for a clash.
    unsigned char bytes[16];
    randombytes_buf(bytes, sizeof bytes);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(bytes), sizeof bytes).toHex());
}

[[noreturn]] void unknownRun()
{
    throw AppServerError(AppServerErrorKind::NotFound, QStringLiteral("La lectura del reporte no existe en este servidor de aplicaciones o ya terminó"));
}

}  // namespace

// m guards job, jobDone, stopping and finished; cancelMutex guards the two handles. A started
// thread must be joined before its Run is destroyed, because destroying a joinable std::thread
// terminates the process.
struct ReadRuns::Run {
    QString id, user;
    std::thread thread;

    std::mutex callMutex;  // one batch at a time
    std::mutex m;
    std::condition_variable cv;
    Job job;
    bool jobDone = false;
    bool stopping = false;
    bool finished = false;
    // Atomic because it is set and read without holding m, and its address goes to readBatch while
    // a batch runs.
    std::atomic<bool> cancelled{false};

    // How to stop the statement in progress, while the connection is open.
    std::mutex cancelMutex;
    sqlite3* sqlite = nullptr;
    PGcancel* pgCancel = nullptr;

    void interrupt()
    {
        // Held during the calls so that withdrawHandles, and with it the closing of the
        // connection, waits until they return.
        std::lock_guard lock(cancelMutex);
        if (sqlite) sqlite3_interrupt(sqlite);
        if (pgCancel) {
            char why[256];
            if (!PQcancel(pgCancel, why, sizeof why)) qCWarning(lcReadRuns, "cancel request failed: %s", why);
        }
    }

    void publishHandles(SqlConnection& connection)
    {
        // The QVariant holds the native pointer itself, so constData() is a pointer to that
        // pointer; the type name tells which backend it belongs to.
        const QVariant handle = connection.db().driver()->handle();
        std::lock_guard lock(cancelMutex);
        if (qstrcmp(handle.typeName(), "sqlite3*") == 0) sqlite = *static_cast<sqlite3* const*>(handle.constData());
        if (qstrcmp(handle.typeName(), "PGconn*") == 0)
            pgCancel = PQgetCancel(*static_cast<PGconn* const*>(handle.constData()));
    }

    void withdrawHandles()
    {
        std::lock_guard lock(cancelMutex);
        sqlite = nullptr;
        // PQgetCancel allocated this object separately from the connection, so it needs its own
        // release.
        if (pgCancel) PQfreeCancel(pgCancel);
        pgCancel = nullptr;
    }

    // The run's thread: opens, signals ready (or the failure), then reads jobs until it is
    // stopped, cancelled or left idle.
    void serve(const DatabaseTarget& target, std::chrono::milliseconds idle, std::promise<void>& ready)
    {
        // Tells whether ready was already answered. After that begin may have returned and its
        // promise be gone, so a later exception must not touch it.
        bool started = false;
        try {
            SqlConnection connection(target, ConnectionRole::Owner);
            if (connection.backend() == Backend::SQLite) QSqlQuery(connection.db()).exec(QStringLiteral("PRAGMA query_only = 1"));
            publishHandles(connection);
            // Declared after connection, hence destroyed before it: the handles are withdrawn
            // while the connection is still open, also when an exception leaves the block.
            struct Withdraw {
                Run* run;
                ~Withdraw() { run->withdrawHandles(); }
            } withdraw{this};
            ReadTransaction snapshot(connection);
            ProviderRunner runner(connection, false);
            started = true;
            ready.set_value();
            std::unique_lock lock(m);
            for (;;) {
                // The wait starts afresh after each job, so reading time does not count as idle.
                // With 120000 ms, a batch done at 12:00:00 keeps the run until 12:02:00.
                const bool woken = cv.wait_for(lock, idle, [this] { return job || stopping || cancelled; });
                if (!woken || stopping || cancelled) break;
                Job current = std::move(job);
                // A moved-from std::function has an unspecified value; without this reset the wait
                // could see the same job again.
                job = nullptr;
                // m is free while the job reads, so reaping and stop can lock it without waiting
                // for the batch.
                lock.unlock();
                current(connection, runner);
                lock.lock();
                jobDone = true;
                cv.notify_all();
            }
        } catch (...) {
            if (!started) ready.set_exception(std::current_exception());
        }
        std::lock_guard lock(m);
        // Set after the try block, when the connection is already closed; it also releases a batch
        // whose job was never taken.
        finished = true;
        cv.notify_all();
    }
};

struct ReadRuns::Private {
    DatabaseTarget target;
    ReadRunLimits limits;
    mutable std::mutex mutex;
    // Shared pointers keep a Run alive for a caller still using it after it leaves the map.
    QHash<QString, std::shared_ptr<Run>> runs;

    // Joins and forgets the runs whose thread has ended. Under mutex.
    void reapLocked()
    {
        for (auto it = runs.begin(); it != runs.end();) {
            bool done;
            {
                std::lock_guard lock((*it)->m);
                done = (*it)->finished;
            }
            if (done) {
                if ((*it)->thread.joinable()) (*it)->thread.join();
                it = runs.erase(it);
            } else {
                ++it;
            }
        }
    }

    // The run asked for is taken before the ended ones are reaped: a run cancelled before its
    // batch arrived has ended its thread, and that batch is still told it was cancelled.
    std::shared_ptr<Run> find(const QString& id, const UserInfo& user)
    {
        std::lock_guard lock(mutex);
        std::shared_ptr<Run> run = runs.value(id);
        reapLocked();
        if (!run || run->user != user.code) return nullptr;
        return run;
    }

    static void stop(Run& run)
    {
        {
            // Changed under m, so the thread either sees the flag before it waits or is already
            // waiting when notified.
            std::lock_guard lock(run.m);
            run.stopping = true;
        }
        run.cv.notify_all();
        if (run.thread.joinable()) run.thread.join();
    }
};

ReadRuns::ReadRuns(const DatabaseTarget& target, ReadRunLimits limits) : d_(std::make_unique<Private>())
{
    d_->target = target;
    d_->limits = limits;
}

ReadRuns::~ReadRuns()
{
    std::lock_guard lock(d_->mutex);
    for (const auto& run : std::as_const(d_->runs)) {
        // Cancelling first keeps the join in stop from waiting for a long statement to finish by
        // itself.
        run->cancelled = true;
        run->interrupt();
        Private::stop(*run);
    }
}

RunInfo ReadRuns::begin(const UserInfo& user)
{
    auto run = std::make_shared<Run>();
    run->id = newRunId();
    run->user = user.code;
    {
        std::lock_guard lock(d_->mutex);
        d_->reapLocked();
        // Ended runs were just reaped and do not count. With maxRuns 16, the 17th run finds size
        // 16 and is refused; inserting under the same lock makes simultaneous begins count each
        // other.
        if (d_->runs.size() >= d_->limits.maxRuns)
            throw AppServerError(AppServerErrorKind::Unavailable,
                                 QStringLiteral("El servidor tiene demasiadas lecturas abiertas (%1)").arg(d_->limits.maxRuns));
        d_->runs.insert(run->id, run);
    }
    std::promise<void> ready;
    std::future<void> started = ready.get_future();
    // ready is captured by reference, which holds because begin waits for its answer below; target
    // and idle are copied since the thread outlives this call.
    run->thread = std::thread([run = run.get(), target = d_->target, idle = d_->limits.idle, &ready] {
        run->serve(target, idle, ready);
    });
    try {
        started.get();
    } catch (...) {
        std::lock_guard lock(d_->mutex);
        // Drops the failed run if its thread has already marked itself finished; otherwise a later
        // reaping does.
        d_->reapLocked();
        throw;
    }
    return {run->id, reusableServerMethods()};
}

QVector<BatchResult> ReadRuns::batch(const QString& id, const UserInfo& user, const QVector<BatchItem>& items)
{
    const std::shared_ptr<Run> run = d_->find(id, user);
    if (!run) unknownRun();
    // Held for the whole call: a second batch of the same run queues here, so the job slot is
    // never overwritten.
    std::lock_guard call(run->callMutex);
    QVector<BatchResult> results;
    std::exception_ptr failure;
    std::unique_lock lock(run->m);
    if (run->cancelled) readCancelled();
    if (run->finished || run->stopping) unknownRun();
    run->jobDone = false;
    // Capturing locals by reference works because batch does not leave its wait until the job is
    // done or the thread has finished.
    run->job = [&](SqlConnection& connection, ProviderRunner& runner) {
        try {
            results = readBatch(connection, runner, user, items, &run->cancelled);
        } catch (...) {
            // Caught here so that a failing batch does not end serve: the error is rethrown to the
            // caller and the run stays open.
            failure = std::current_exception();
        }
    };
    run->cv.notify_all();
    run->cv.wait(lock, [&] { return run->jobDone || run->finished; });
    // Checked first, so a cancelled run reports the cancellation even if its batch completed or
    // failed with another error.
    if (run->cancelled) readCancelled();
    // The thread ended without taking the job, for example because end stopped the run just
    // before.
    if (!run->jobDone) unknownRun();
    if (failure) std::rethrow_exception(failure);
    return results;
}

void ReadRuns::end(const QString& id, const UserInfo& user)
{
    std::shared_ptr<Run> run = d_->find(id, user);
    if (!run) return;
    // Does not interrupt: a batch in progress finishes and delivers its results before the join
    // returns.
    Private::stop(*run);
    std::lock_guard lock(d_->mutex);
    d_->runs.remove(id);
}

void ReadRuns::cancel(const QString& id, const UserInfo& user)
{
    const std::shared_ptr<Run> run = d_->find(id, user);
    if (!run) return;
    run->cancelled = true;
    run->interrupt();
    run->cv.notify_all();
}

int ReadRuns::active() const
{
    std::lock_guard lock(d_->mutex);
    // Leaves out runs that ended by idling; a cancelled run still counts until its thread has
    // finished.
    d_->reapLocked();
    return int(d_->runs.size());
}
