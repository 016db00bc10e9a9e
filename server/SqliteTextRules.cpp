// Case-sensitive LIKE and Unicode UPPER/LOWER on the server's SQLite connections (see
// SqliteTextRules.h).
#include "server/SqliteTextRules.h"

#include <QSqlDriver>
#include <QSqlQuery>
#include <QString>
#include <sqlite3.h>

namespace {

enum class Mapping { Upper, Lower };

// UPPER(x) / LOWER(x) with Qt's Unicode case mapping; NULL stays NULL, numbers and blobs are
// read as text, as SQLite's own functions do.
void mapCase(sqlite3_context* context, int, sqlite3_value** args)
{
    if (sqlite3_value_type(args[0]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    // Read the text before asking for its length: sqlite3_value_text may convert the value, and
    // the byte count must describe the converted UTF-8.
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_value_text(args[0]));
    const QString text = QString::fromUtf8(bytes, sqlite3_value_bytes(args[0]));
    const bool upper = *static_cast<const Mapping*>(sqlite3_user_data(context)) == Mapping::Upper;
    const QByteArray mapped = (upper ? text.toUpper() : text.toLower()).toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the bytes, since mapped is gone when the callback
    // returns.
    sqlite3_result_text(context, mapped.constData(), int(mapped.size()), SQLITE_TRANSIENT);
}

}  // namespace

bool installSqliteTextRules(QSqlDatabase& db)
{
    const QVariant handle = db.driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0) return false;
    sqlite3* connection = *static_cast<sqlite3* const*>(handle.constData());
    if (connection == nullptr) return false;

    // Static because SQLite keeps these addresses and hands them to mapCase on later calls.
    static const Mapping upper = Mapping::Upper, lower = Mapping::Lower;
    constexpr int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
    bool ok = sqlite3_create_function_v2(connection, "upper", 1, flags, const_cast<Mapping*>(&upper), mapCase,
                                         nullptr, nullptr, nullptr) == SQLITE_OK;
    ok = sqlite3_create_function_v2(connection, "lower", 1, flags, const_cast<Mapping*>(&lower), mapCase, nullptr,
                                    nullptr, nullptr) == SQLITE_OK && ok;
    QSqlQuery pragma(db);
    return pragma.exec(QStringLiteral("PRAGMA case_sensitive_like = ON")) && ok;
}
