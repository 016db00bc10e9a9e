// The driver handles behind QtSql connections (DriverHandles.h): QSqlDriver::handle() holds a
// pointer of the library's own type, named by the variant's type name.
#include "server/DriverHandles.h"

#include <QSqlDriver>
#include <QVariant>

namespace {

template <typename Handle>
Handle* handleOf(const QSqlDatabase& db, const char* typeName)
{
    if (!db.driver()) return nullptr;
    const QVariant v = db.driver()->handle();
    if (!v.isValid() || qstrcmp(v.typeName(), typeName) != 0) return nullptr;
    return *static_cast<Handle* const*>(v.constData());
}

}  // namespace

sqlite3* sqliteHandle(const QSqlDatabase& db) { return handleOf<sqlite3>(db, "sqlite3*"); }

pg_conn* postgresHandle(const QSqlDatabase& db) { return handleOf<pg_conn>(db, "PGconn*"); }
