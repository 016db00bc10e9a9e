// The current request's bound on one statement: while a StatementInterrupt lives, the request
// (RequestControl::current()) stops the statement running on the connection when it is stopped
// or reaches its deadline: sqlite3_interrupt on SQLite, a cancel request (PQcancel) on
// PostgreSQL. On SQLite the statement also looks at the request between its steps, so a stop
// that came just before it began is not lost. Without a current request it does nothing.
// Used by ProviderRunner and ServerMethods around each statement, on the worker's connection
// and on a read run's.
#pragma once

#include "server/RequestControl.h"

#include <QSqlDatabase>

struct sqlite3;
struct pg_cancel;

class StatementInterrupt {
public:
    // Raises the request's error (RequestControl::check) when it is stopped already.
    explicit StatementInterrupt(const QSqlDatabase& db);
    ~StatementInterrupt();
    StatementInterrupt(const StatementInterrupt&) = delete;
    StatementInterrupt& operator=(const StatementInterrupt&) = delete;

private:
    RequestControl* control_;
    sqlite3* sqlite_ = nullptr;
    pg_cancel* cancel_ = nullptr;
    RequestControl::Interrupt interrupt_;  // declared last: gone first, before what it uses
};
