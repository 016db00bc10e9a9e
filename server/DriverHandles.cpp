// The driver handles behind QtSql connections (DriverHandles.h): QSqlDriver::handle() holds a
// pointer of the library's own type, named by the variant's type name (Qt 6 names libpq's
// handle by its struct, "pg_conn*", where Qt 5 said "PGconn*").
#include "server/DriverHandles.h"

#include <QSqlDriver>
#include <QVariant>
#include <initializer_list>

namespace {

template <typename Handle>
Handle* handleOf(const QSqlDatabase& db, std::initializer_list<const char*> typeNames)
{
    if (!db.driver()) return nullptr;
    const QVariant v = db.driver()->handle();
    if (!v.isValid()) return nullptr;
    for (const char* name : typeNames)
        if (qstrcmp(v.typeName(), name) == 0) return *static_cast<Handle* const*>(v.constData());
    return nullptr;
}

}  // namespace

sqlite3* sqliteHandle(const QSqlDatabase& db) { return handleOf<sqlite3>(db, {"sqlite3*"}); }

pg_conn* postgresHandle(const QSqlDatabase& db) { return handleOf<pg_conn>(db, {"pg_conn*", "PGconn*"}); }
