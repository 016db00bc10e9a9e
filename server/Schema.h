// The payroll schema shared by SQLite and PostgreSQL, and the migration that creates it. The
// tables carry the names the module's command texts use (nm_contr, bi_emple, nm_propa, ...);
// sg_usuar, the users and their password hashes, is kept out of reach of free query text.
// Called by LocalAppServer when it opens a database, by the demo builder and by tests.
#pragma once

#include "server/DatabaseTarget.h"

#include <QStringList>

namespace schema {

constexpr int kVersion = 4;  // 2: qx_session; 3: the reader role's privileges made tight; 4: and the catalogue's functions behind its guarded views

// Tables that free query text may read; everything else is refused.
const QStringList& payrollTables();
// The users table, never readable by free query text.
inline constexpr const char* kUsersTable = "sg_usuar";

// PostgreSQL: the function a free query's rows pass through, qx_answer_row(size, limit): true,
// or the error kRowTooLarge when a row is larger than the limit, so a row too large for the
// server's memory is refused by the database before it is sent.
inline constexpr const char* kRowGuard = "qx_answer_row";
inline constexpr const char* kRowTooLarge = "qx: fila demasiado grande";

// Creates what is missing (tables, indexes, the read-only grants on PostgreSQL) and records the
// version. Idempotent; raises AppServerError(Database) with the failing statement's error.
void migrate(SqlConnection& connection);
// The same when the schema is not current, under the migration's lock (an advisory lock on
// PostgreSQL, the write lock on SQLite): servers that start together on an empty database
// migrate it once, the others wait and find it current. True when this call migrated.
bool migrateIfOutdated(SqlConnection& connection);

// True when the schema is in place at the current version.
bool isCurrent(SqlConnection& connection);

}  // namespace schema
