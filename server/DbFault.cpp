// Telling the database failures of DbFault.h apart.
#include "server/DbFault.h"

#include <sqlite3.h>

namespace {

// Sorts a failed statement's error into a DbFault by the rules of its backend, then turns the
// passing ones, a lock or a full disk, into an Unavailable error whose text takes the database
// from describe(), which leaves the password out.
DbFault sqliteFault(const QSqlError& error)
{
    bool numeric = false;
    const int native = error.nativeErrorCode().toInt(&numeric);
    // An empty, non-numeric, zero or negative code counts as none, and the message text decides
    // instead.
    const bool coded = numeric && native > 0;
    // For example, 517 (SQLITE_BUSY_SNAPSHOT) & 0xff is 5, SQLITE_BUSY, so it counts as Locked.
    const auto is = [&](int primary) {
        // An extended code keeps its primary code in the low byte.
        return coded ? (native & 0xff) == primary : error.databaseText().contains(QLatin1String(sqlite3_errstr(primary)));
    };
    if (is(SQLITE_BUSY) || is(SQLITE_LOCKED)) return DbFault::Locked;
    if (is(SQLITE_FULL)) return DbFault::DiskFull;
    if (is(SQLITE_NOTADB)) return DbFault::NotADatabase;
    return DbFault::Other;
}

DbFault postgresFault(const QSqlError& error)
{
    // Compared as text because a SQLSTATE can hold letters, as 55P03 does.
    const QString state = error.nativeErrorCode();
    if (state == QLatin1String("55P03")) return DbFault::Locked;    // lock_not_available
    if (state == QLatin1String("53100")) return DbFault::DiskFull;  // disk_full
    return DbFault::Other;
}

}  // namespace

DbFault dbFaultOf(Backend backend, const QSqlError& error)
{
    return backend == Backend::SQLite ? sqliteFault(error) : postgresFault(error);
}

std::optional<AppServerError> transientFault(const DatabaseTarget& target, const QString& what, const QSqlError& error)
{
    switch (dbFaultOf(target.backend, error)) {
    case DbFault::Locked:
        return AppServerError(AppServerErrorKind::Unavailable,
                              QStringLiteral("La base de datos %1 está bloqueada (%2)").arg(target.describe(), what));
    case DbFault::DiskFull:
        return AppServerError(AppServerErrorKind::Unavailable,
                              QStringLiteral("La base de datos %1 no tiene espacio en disco (%2)").arg(target.describe(), what));
    // NotADatabase ends here too, so a caller that gets nullopt must still raise an error of its
    // own.
    default: return std::nullopt;
    }
}
