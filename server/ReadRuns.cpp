// Read runs on threads of their own (see ReadRuns.h for the states). One mutex, Private::mutex,
// guards the table, every run's state and the hand-over of batches; the only other lock, a
// run's handleMutex, is a leaf taken to reach the statement in progress (never while waiting).
// A run's thread owns its connection (QtSql connections stay on the thread that opened them),
// reads the batches handed to it one at a time, and removes its run from the table when it
// ends; callers wait on the run's condition variables, never on the thread.
#include "server/ReadRuns.h"

#include "platform/data/wire/AppServer.h"
#include "server/BatchReader.h"
#include "server/DbLog.h"
#include "server/DriverHandles.h"
#include "server/RequestControl.h"
#include "server/ServerMethods.h"

#include <QHash>
#include <QLoggingCategory>
#include <QSqlQuery>
#include <condition_variable>
#include <exception>
#include <libpq-fe.h>
#include <algorithm>
#include <mutex>
#include <optional>
#include <sodium.h>
#include <sqlite3.h>
#include <thread>

Q_LOGGING_CATEGORY(lcReadRuns, "qnmrprce.runs", QtWarningMsg)

namespace {

using Clock = std::chrono::steady_clock;

// Why a run is closing; what a late batch of it is told.
enum class CloseReason { Ended, Cancelled, Expired, LoggedOut, DatabaseLost, Failed, Stopped, ShuttingDown };

// A run no longer in the table is remembered this long (and at most kTombstones of them), so
// that a late batch is told why it ended.
constexpr auto kTombstoneAge = std::chrono::minutes(10);
constexpr int kTombstones = 1024;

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

[[noreturn]] void shuttingDown()
{
    throw AppServerError(AppServerErrorKind::Unavailable, QStringLiteral("El servidor se está deteniendo; inténtelo de nuevo"));
}

// What a batch of a run closed for reason is told.
[[noreturn]] void closedRun(CloseReason reason)
{
    switch (reason) {
    case CloseReason::Cancelled: readCancelled();
    case CloseReason::DatabaseLost: throw AppServerError(AppServerErrorKind::Unavailable, QString::fromUtf8(kDatabaseUnavailable));
    case CloseReason::Failed:
        throw AppServerError(AppServerErrorKind::Database,
                             QStringLiteral("La lectura del reporte se interrumpió por un error de la base de datos"));
    case CloseReason::ShuttingDown: shuttingDown();
    case CloseReason::Ended:
    case CloseReason::Expired:
    case CloseReason::LoggedOut:
    case CloseReason::Stopped: break;
    }
    unknownRun();
}

// The reasons a run's own read ends it for (its failure tells the caller why).
bool closedByItsRead(CloseReason reason)
{
    return reason == CloseReason::Failed || reason == CloseReason::DatabaseLost || reason == CloseReason::Stopped;
}

const char* reasonName(CloseReason reason)
{
    switch (reason) {
    case CloseReason::Ended: return "ended";
    case CloseReason::Cancelled: return "cancelled";
    case CloseReason::Expired: return "left idle";
    case CloseReason::LoggedOut: return "logged out";
    case CloseReason::DatabaseLost: return "database connection lost";
    case CloseReason::Failed: return "failed";
    case CloseReason::Stopped: return "its request stopped";
    case CloseReason::ShuttingDown: return "server stopping";
    }
    return "";
}

}  // namespace

struct ReadRuns::Run {
    enum class State { Opening, Idle, Reading, Closing };

    // A batch handed to the run's thread: shared, so that a caller who stops waiting leaves it
    // to the thread safely.
    struct Call {
        UserInfo user;
        QVector<BatchItem> items;
        std::shared_ptr<RequestControl> control;  // the caller's deadline; its stops are relayed
        QVector<BatchResult> results;
        std::exception_ptr failure;
        bool done = false;
        std::optional<CloseReason> endsRun;  // the run cannot read on after this call
    };

    QString id, user, session;
    State state = State::Opening;
    CloseReason reason = CloseReason::Ended;
    bool gone = false;  // removed from the table; its thread is ending
    std::exception_ptr openFailure;
    Clock::time_point lastUse = Clock::now();
    std::shared_ptr<Call> call;  // while Reading
    std::condition_variable wake;      // the thread: a call, or Closing
    std::condition_variable progress;  // callers: opened, a call done, gone
    std::atomic<bool> interrupted{false};  // closing: its read stops before the next statement

    // How to stop the statement in progress, while the connection is open.
    std::mutex handleMutex;
    sqlite3* sqlite = nullptr;
    PGconn* pg = nullptr;          // read by the run's thread only
    PGcancel* pgCancel = nullptr;  // stands apart from the connection: usable after it is gone

    void interrupt()
    {
        std::lock_guard lock(handleMutex);
        if (sqlite) sqlite3_interrupt(sqlite);
        if (pgCancel) {
            char why[256];
            if (!PQcancel(pgCancel, why, sizeof why)) qCWarning(lcReadRuns, "cancel request failed: %s", why);
        }
    }

    void publishHandles(SqlConnection& connection)
    {
        std::lock_guard lock(handleMutex);
        sqlite = sqliteHandle(connection.db());
        pg = postgresHandle(connection.db());
        if (pg) pgCancel = PQgetCancel(pg);
    }

    void withdrawHandles()
    {
        std::lock_guard lock(handleMutex);
        sqlite = nullptr;
        pg = nullptr;
        if (pgCancel) PQfreeCancel(pgCancel);
        pgCancel = nullptr;
    }

    // After a failed read on PostgreSQL: whether the connection is gone (the server restarted
    // or dropped it; the driver may have closed it, or libpq notices only at the next
    // statement, so one is sent) or its snapshot's transaction aborted. The handle is used only
    // while the driver keeps the connection open (it frees it when it closes). Only the run's
    // thread calls these.
    PGconn* liveHandle(SqlConnection& connection) const { return connection.db().isOpen() ? pg : nullptr; }
    bool disconnected(SqlConnection& connection) const
    {
        if (connection.backend() != Backend::PostgreSQL) return false;
        PGconn* conn = liveHandle(connection);
        if (conn && PQstatus(conn) == CONNECTION_OK && PQtransactionStatus(conn) == PQTRANS_INTRANS) PQclear(PQexec(conn, "SELECT 1"));
        conn = liveHandle(connection);
        return !conn || PQstatus(conn) == CONNECTION_BAD;
    }
    bool aborted(SqlConnection& connection) const
    {
        PGconn* conn = liveHandle(connection);
        return conn && PQtransactionStatus(conn) == PQTRANS_INERROR;
    }
};

struct ReadRuns::Private {
    DatabaseTarget target;
    ReadRunLimits limits;
    mutable std::mutex mutex;
    QHash<QString, std::shared_ptr<Run>> runs;
    struct Tombstone {
        QString user;
        CloseReason reason;
        Clock::time_point at;
    };
    QHash<QString, Tombstone> tombstones;
    int threads = 0;  // run threads not yet finished
    std::condition_variable threadsGone;
    bool stopping = false;

    // Asks a run to end; its thread does the rest. Under mutex.
    void closeLocked(Run& run, CloseReason reason)
    {
        if (run.state == Run::State::Closing) return;
        run.state = Run::State::Closing;
        run.reason = reason;
        run.interrupted = true;
        qCDebug(lcReadRuns) << "read run closing:" << reasonName(reason);
        run.wake.notify_all();
    }

    // The run's thread, at its end: the one place a run leaves the table. Under mutex.
    void removeLocked(Run& run)
    {
        const auto now = Clock::now();
        for (auto it = tombstones.begin(); it != tombstones.end();)
            it = now - it->at > kTombstoneAge ? tombstones.erase(it) : std::next(it);
        if (tombstones.size() >= kTombstones) tombstones.erase(tombstones.begin());
        if (run.state == Run::State::Closing) tombstones.insert(run.id, {run.user, run.reason, now});
        runs.remove(run.id);
        run.gone = true;
        run.progress.notify_all();
        --threads;
        threadsGone.notify_all();
    }

    int countOf(const QString& user) const
    {
        int n = 0;
        for (const auto& run : runs)
            if (run->user == user && run->state != Run::State::Closing) ++n;
        return n;
    }

    // The caller's run, or what a batch of a run that ended is told. Under mutex.
    std::shared_ptr<Run> findLocked(const QString& id, const UserInfo& user, bool forBatch) const
    {
        std::shared_ptr<Run> run = runs.value(id);
        if (run && run->user == user.code && !run->gone) return run;
        if (!forBatch) return nullptr;
        const auto tomb = tombstones.constFind(id);
        if (tomb != tombstones.cend() && tomb->user == user.code) closedRun(tomb->reason);
        unknownRun();
    }

    // Waits for the call under the caller's deadline (and a little more for the interrupt to
    // land); a call still running then is left to the run, which is closed.
    void await(std::unique_lock<std::mutex>& lock, Run& run, Run::Call& call)
    {
        const auto done = [&] { return call.done || run.gone; };
        if (!call.control) return run.progress.wait(lock, done);
        if (run.progress.wait_until(lock, call.control->deadline() + std::chrono::seconds(2), done)) return;
        closeLocked(run, CloseReason::Stopped);
        qCWarning(lcReadRuns) << "a read run's batch did not stop by its deadline; the run is ended";
        lock.unlock();
        run.interrupt();
        lock.lock();
        throw AppServerError(AppServerErrorKind::Timeout, QStringLiteral("La petición no terminó dentro de su plazo"));
    }

    void read(Run& run, Run::Call& call, SqlConnection& connection, ProviderRunner& runner)
    {
        // Its statements register their own interrupt with the current control (StatementInterrupt).
        RequestControl::Scope scope(call.control.get());
        bool failed = false;
        try {
            call.results = readBatch(connection, runner, call.user, call.items, &run.interrupted);
            for (const BatchResult& r : std::as_const(call.results)) failed = failed || r.error;
            if (call.control && call.control->stopped()) call.control->check();  // an item was interrupted
        } catch (...) {
            call.failure = std::current_exception();
            failed = true;
        }
        if (!failed) return;
        if (call.control && call.control->stopped()) {
            call.endsRun = CloseReason::Stopped;  // its statement was interrupted
        } else if (run.disconnected(connection)) {
            qCWarning(lcServerDb).noquote() << "a read run lost its connection to" << target.describe();
            call.failure = std::make_exception_ptr(AppServerError(AppServerErrorKind::Unavailable, QString::fromUtf8(kDatabaseUnavailable)));
            call.endsRun = CloseReason::DatabaseLost;
        } else if (run.aborted(connection)) {
            call.endsRun = CloseReason::Failed;
        }
    }

    // The run's thread: opens, then reads calls until the run is closed or left idle.
    void serve(const std::shared_ptr<Run>& run)
    {
        std::exception_ptr failure;
        try {
            SqlConnection connection(target, ConnectionRole::Owner);
            if (connection.backend() == Backend::SQLite) QSqlQuery(connection.db()).exec(QStringLiteral("PRAGMA query_only = 1"));
            run->publishHandles(connection);
            struct Withdraw {
                Run& run;
                ~Withdraw() { run.withdrawHandles(); }
            } withdraw{*run};
            ReadTransaction snapshot(connection);
            ProviderRunner runner(connection, false);
            std::unique_lock lock(mutex);
            if (run->state == Run::State::Opening) run->state = Run::State::Idle;
            run->lastUse = Clock::now();
            run->progress.notify_all();
            while (run->state != Run::State::Closing) {
                if (run->state == Run::State::Reading) {
                    const std::shared_ptr<Run::Call> call = run->call;
                    lock.unlock();
                    read(*run, *call, connection, runner);
                    lock.lock();
                    call->done = true;
                    run->call.reset();
                    if (run->state == Run::State::Reading) run->state = Run::State::Idle;
                    if (call->endsRun) closeLocked(*run, *call->endsRun);
                    run->lastUse = Clock::now();
                    run->progress.notify_all();
                    continue;
                }
                if (run->wake.wait_until(lock, run->lastUse + limits.idle) == std::cv_status::timeout &&
                    run->state == Run::State::Idle && Clock::now() >= run->lastUse + limits.idle)
                    closeLocked(*run, CloseReason::Expired);
            }
        } catch (...) {
            failure = std::current_exception();
        }
        // The snapshot and the connection are gone by now.
        std::lock_guard lock(mutex);
        if (run->state == Run::State::Opening) run->openFailure = failure;
        removeLocked(*run);
    }
};

ReadRuns::ReadRuns(const DatabaseTarget& target, ReadRunLimits limits) : d_(std::make_unique<Private>())
{
    d_->target = target;
    d_->limits = limits;
}

ReadRuns::~ReadRuns() { endAll(); }

RunInfo ReadRuns::begin(const UserInfo& user, const QString& session)
{
    RequestControl* control = RequestControl::current();
    auto run = std::make_shared<Run>();
    run->id = newRunId();
    run->user = user.code;
    run->session = session;
    std::unique_lock lock(d_->mutex);
    if (d_->stopping) shuttingDown();
    if (d_->runs.size() >= d_->limits.maxRuns) {
        qCWarning(lcReadRuns) << "read run refused: all" << d_->limits.maxRuns << "in use";
        throw AppServerError(AppServerErrorKind::Unavailable,
                             QStringLiteral("El servidor tiene ocupadas todas sus lecturas de reporte (%1); inténtelo de nuevo en unos minutos")
                                 .arg(d_->limits.maxRuns));
    }
    // Past the user's quota only while a quarter of the places stays free for the others: one
    // user alone may use a quiet server, never its last places.
    const qsizetype freeAfter = d_->limits.maxRuns - d_->runs.size() - 1;
    if (d_->countOf(user.code) >= d_->limits.maxRunsPerUser && freeAfter < std::max(1, d_->limits.maxRuns / 4)) {
        qCInfo(lcReadRuns) << "read run refused: the user has" << d_->countOf(user.code) << "open";
        throw AppServerError(AppServerErrorKind::Unavailable,
                             QStringLiteral("Ya tiene %1 lecturas de reporte abiertas en este servidor; espere a que terminen")
                                 .arg(d_->countOf(user.code)));
    }
    d_->runs.insert(run->id, run);
    ++d_->threads;
    try {
        std::thread([d = d_.get(), run] { d->serve(run); }).detach();
    } catch (...) {
        d_->runs.remove(run->id);
        --d_->threads;
        throw AppServerError(AppServerErrorKind::Unavailable, QStringLiteral("El servidor no pudo abrir la lectura del reporte"));
    }
    const auto opened = [&] { return run->state != Run::State::Opening || run->gone; };
    if (control) {
        if (!run->progress.wait_until(lock, control->deadline(), opened)) {
            d_->closeLocked(*run, CloseReason::Stopped);
            throw AppServerError(AppServerErrorKind::Timeout, QStringLiteral("La petición no terminó dentro de su plazo"));
        }
    } else {
        run->progress.wait(lock, opened);
    }
    if (run->openFailure) std::rethrow_exception(run->openFailure);
    if (run->state == Run::State::Closing || run->gone) closedRun(run->reason);
    qCDebug(lcReadRuns) << "read run begun;" << d_->runs.size() << "open";
    return {run->id, reusableServerMethods()};
}

QVector<BatchResult> ReadRuns::batch(const QString& id, const UserInfo& user, const QVector<BatchItem>& items)
{
    RequestControl* outer = RequestControl::current();
    auto call = std::make_shared<Run::Call>();
    call->user = user;
    call->items = items;
    if (outer) call->control = std::make_shared<RequestControl>(outer->deadline());
    // Stops of the caller's request (its client gone, the server stopping) reach the run's read.
    RequestControl::Interrupt relay;
    // (Its deadline is the inner control's own.)
    if (outer)
        relay = outer->onStop([outer, inner = call->control] {
            if (outer->reason() != RequestControl::Stop::None) inner->stop(outer->reason());
        });

    std::unique_lock lock(d_->mutex);
    const std::shared_ptr<Run> run = d_->findLocked(id, user, true);
    // One batch at a time: a second waits for the first.
    run->progress.wait(lock, [&] { return run->state != Run::State::Reading || run->gone; });
    if (run->gone || run->state == Run::State::Closing) closedRun(run->reason);
    run->call = call;
    run->state = Run::State::Reading;
    run->wake.notify_all();
    d_->await(lock, *run, *call);
    if (!call->done) closedRun(run->reason);
    // Closed by another caller while it read: what it read may have been interrupted.
    if (run->interrupted && !closedByItsRead(run->reason)) closedRun(run->reason);
    if (call->failure) std::rethrow_exception(call->failure);
    return std::move(call->results);
}

void ReadRuns::end(const QString& id, const UserInfo& user)
{
    std::unique_lock lock(d_->mutex);
    const std::shared_ptr<Run> run = d_->findLocked(id, user, false);
    if (!run) return;
    d_->closeLocked(*run, CloseReason::Ended);
    // Its place is free when end returns: the client's next begin finds it.
    run->progress.wait(lock, [&] { return run->gone; });
}

void ReadRuns::cancel(const QString& id, const UserInfo& user)
{
    std::shared_ptr<Run> run;
    {
        std::lock_guard lock(d_->mutex);
        run = d_->findLocked(id, user, false);
        if (!run) return;
        d_->closeLocked(*run, CloseReason::Cancelled);
    }
    run->interrupt();
}

void ReadRuns::endSession(const QString& session)
{
    if (session.isEmpty()) return;
    QVector<std::shared_ptr<Run>> closed;
    {
        std::lock_guard lock(d_->mutex);
        for (const auto& run : std::as_const(d_->runs))
            if (run->session == session && run->state != Run::State::Closing) {
                d_->closeLocked(*run, CloseReason::LoggedOut);
                closed.append(run);
            }
    }
    for (const auto& run : closed) run->interrupt();
}

void ReadRuns::endAll()
{
    QVector<std::shared_ptr<Run>> closed;
    std::unique_lock lock(d_->mutex);
    d_->stopping = true;
    for (const auto& run : std::as_const(d_->runs)) {
        d_->closeLocked(*run, CloseReason::ShuttingDown);
        closed.append(run);
    }
    lock.unlock();
    for (const auto& run : closed) run->interrupt();
    lock.lock();
    d_->threadsGone.wait(lock, [&] { return d_->threads == 0; });
}

int ReadRuns::active() const
{
    std::lock_guard lock(d_->mutex);
    return int(d_->runs.size());
}
