// The database library's own handle behind a QtSql connection (QSqlDriver::handle()), for what
// QtSql does not offer: interrupting a SQLite statement, a PostgreSQL cancel request, SQLite's
// limits and authorizer. Used by StatementInterrupt and FreeQueryRunner.
#pragma once

#include <QSqlDatabase>

struct sqlite3;
struct pg_conn;

// Null when the connection is not open or is of the other kind.
sqlite3* sqliteHandle(const QSqlDatabase& db);
pg_conn* postgresHandle(const QSqlDatabase& db);
