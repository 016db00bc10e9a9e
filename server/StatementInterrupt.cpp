// Stopping a request's statement in progress (StatementInterrupt.h).
#include "server/StatementInterrupt.h"

#include "server/DbLog.h"
#include "server/DriverHandles.h"

#include <libpq-fe.h>
#include <sqlite3.h>

namespace {

// How many virtual machine steps SQLite runs between two looks at the request: a few
// microseconds of work, so a stop is seen at once and costs nothing measurable.
constexpr int kStepsBetweenChecks = 1000;

int stopRequested(void* control) { return static_cast<RequestControl*>(control)->stopped() ? 1 : 0; }

}  // namespace

StatementInterrupt::StatementInterrupt(const QSqlDatabase& db) : control_(RequestControl::current())
{
    if (!control_) return;
    control_->check();
    if ((sqlite_ = sqliteHandle(db))) {
        sqlite3_progress_handler(sqlite_, kStepsBetweenChecks, stopRequested, control_);
        interrupt_ = control_->onStop([db = sqlite_] { sqlite3_interrupt(db); });
    } else if (PGconn* conn = postgresHandle(db)) {
        cancel_ = PQgetCancel(conn);
        if (cancel_)
            interrupt_ = control_->onStop([cancel = cancel_] {
                char why[256];
                if (!PQcancel(cancel, why, sizeof why)) qCWarning(lcServerDb, "cancel request failed: %s", why);
            });
    }
}

StatementInterrupt::~StatementInterrupt()
{
    interrupt_ = {};  // waits for a call in progress
    if (sqlite_) sqlite3_progress_handler(sqlite_, 0, nullptr, nullptr);
    if (cancel_) PQfreeCancel(cancel_);
}
