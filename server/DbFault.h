// The database failures the server words for the client itself instead of passing the driver's
// text on: a database busy with another process's write, a disk without space, a file that is
// not a database. Told apart by the driver's error code (SQLite's result code, PostgreSQL's
// SQLSTATE), or by SQLite's fixed message where the driver leaves the code out (a failed
// COMMIT). Used by SqlConnection when it opens a file and by ProviderRunner for failed
// statements.
#pragma once

#include "server/DatabaseTarget.h"

#include <QSqlError>

enum class DbFault { Other, Locked, DiskFull, NotADatabase };

DbFault dbFaultOf(Backend backend, const QSqlError& error);
