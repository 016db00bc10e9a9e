// The database failures the server words for the client itself instead of passing the driver's
// text on: a database busy with another process's write, a disk without space, a file that is
// not a database. Told apart by the driver's error code (SQLite's result code, PostgreSQL's
// SQLSTATE), or by SQLite's fixed message where the driver leaves the code out (a failed
// COMMIT). Used by SqlConnection when it opens a file, and by ProviderRunner and the migration
// for failed statements.
#pragma once

#include "platform/data/wire/AppServer.h"
#include "server/DatabaseTarget.h"

#include <QSqlError>
#include <optional>

enum class DbFault { Other, Locked, DiskFull, NotADatabase };

DbFault dbFaultOf(Backend backend, const QSqlError& error);

// The client's error, kind Unavailable, for a failure of the moment, after which the same
// request may well succeed: the database locked by another writer past the busy timeout, or
// its disk full (the failed write is rolled back and what was committed stays; reads go on,
// and writes work again once there is space). It names the database and what was being done
// ("las sesiones"). None for any other failure.
std::optional<AppServerError> transientFault(const DatabaseTarget& target, const QString& what, const QSqlError& error);
