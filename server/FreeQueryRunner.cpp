// Free query text on the reader connection, with a small cache of prepared statements (the
// module repeats the same texts: the existence check, the lookups).
#include "server/FreeQueryRunner.h"

#include "platform/data/wire/AppServer.h"
#include "server/QueryResults.h"
#include "server/Schema.h"
#include "server/SqlText.h"
#include "server/SqlValues.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <chrono>
#include <list>
#include <sqlite3.h>

namespace {

constexpr int kCachedStatements = 32;

struct AuthorizerState {
    QString denied;  // what the last refused statement tried, for the message
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
    bool timedOut = false;
};

// SQLite's progress handler: interrupts a statement that runs past its deadline.
int checkDeadline(void* context)
{
    auto* state = static_cast<AuthorizerState*>(context);
    if (std::chrono::steady_clock::now() < state->deadline) return 0;
    state->timedOut = true;
    return 1;
}

const char* actionName(int action)
{
    switch (action) {
    case SQLITE_PRAGMA: return "PRAGMA";
    case SQLITE_ATTACH: return "ATTACH";
    case SQLITE_DETACH: return "DETACH";
    case SQLITE_INSERT: return "INSERT";
    case SQLITE_UPDATE: return "UPDATE";
    case SQLITE_DELETE: return "DELETE";
    case SQLITE_TRANSACTION: return "una transacción";
    default: return "una sentencia que no es de lectura";
    }
}

int authorize(void* context, int action, const char* arg1, const char*, const char*, const char*)
{
    auto* state = static_cast<AuthorizerState*>(context);
    switch (action) {
    case SQLITE_SELECT:
    case SQLITE_FUNCTION:
    case SQLITE_RECURSIVE: return SQLITE_OK;
    case SQLITE_READ: {
        const QString table = QString::fromUtf8(arg1 ? arg1 : "").toLower();
        if (schema::payrollTables().contains(table)) return SQLITE_OK;
        state->denied = QStringLiteral("la tabla %1 no se puede consultar").arg(table);
        return SQLITE_DENY;
    }
    default:
        state->denied = QStringLiteral("no se permite %1").arg(QLatin1String(actionName(action)));
        return SQLITE_DENY;
    }
}

sqlite3* sqliteHandle(QSqlDatabase& db)
{
    const QVariant v = db.driver()->handle();
    if (v.isValid() && qstrcmp(v.typeName(), "sqlite3*") == 0) return *static_cast<sqlite3* const*>(v.constData());
    return nullptr;
}

[[noreturn]] void timedOut(std::chrono::milliseconds limit)
{
    throw AppServerError(AppServerErrorKind::Timeout,
                         QStringLiteral("La consulta tardó más de %1 s y se canceló").arg(limit.count() / 1000.0));
}

[[noreturn]] void refused(const QString& why)
{
    throw AppServerError(AppServerErrorKind::BadRequest, QStringLiteral("Consulta rechazada: %1").arg(why));
}

}  // namespace

struct FreeQueryRunner::Private {
    DatabaseTarget target;
    std::chrono::milliseconds timeLimit{0};
    std::unique_ptr<SqlConnection> reader;
    AuthorizerState authorizer;
    // Most recently used first: (parsed text, prepared query, parameter names).
    struct Entry {
        QString sql;
        QStringList names;
        QSqlQuery query;
    };
    std::list<Entry> cache;

    SqlConnection& connection()
    {
        if (!reader) {
            reader = std::make_unique<SqlConnection>(target, ConnectionRole::Reader);
            if (target.backend == Backend::SQLite) {
                sqlite3* handle = sqliteHandle(reader->db());
                if (!handle) {
                    reader.reset();
                    throw AppServerError(AppServerErrorKind::Internal, QStringLiteral("El controlador SQLite no expone su conexión"));
                }
                sqlite3_set_authorizer(handle, authorize, &authorizer);
                sqlite3_progress_handler(handle, 10000, checkDeadline, &authorizer);
            }
        }
        return *reader;
    }

    // A database error of a free query, told apart: refusals by the boundary, faults in the
    // text, and the rest.
    [[noreturn]] void fail(const QSqlError& error)
    {
        const QString text = error.databaseText().isEmpty() ? error.text() : error.databaseText();
        if (target.backend == Backend::SQLite) {
            if (authorizer.timedOut) timedOut(timeLimit);
            if (!authorizer.denied.isEmpty()) refused(authorizer.denied);
            if (text.contains(QLatin1String("readonly"), Qt::CaseInsensitive) || text.contains(QLatin1String("read-only")))
                refused(QStringLiteral("la consulta no puede cambiar datos"));
            throw AppServerError(AppServerErrorKind::BadRequest, QStringLiteral("Error en la consulta: %1").arg(text));
        }
        const QString state = error.nativeErrorCode();
        if (state == QLatin1String("57014")) timedOut(timeLimit);
        if (state == QLatin1String("25006")) refused(QStringLiteral("la consulta no puede cambiar datos"));
        if (state == QLatin1String("42501")) refused(QStringLiteral("lee o cambia datos no permitidos (%1)").arg(text));
        if (state.startsWith(QLatin1String("42")) || state.startsWith(QLatin1String("22")))
            throw AppServerError(AppServerErrorKind::BadRequest, QStringLiteral("Error en la consulta: %1").arg(text));
        throw AppServerError(AppServerErrorKind::Database, QStringLiteral("Error de la base de datos: %1").arg(text));
    }

    Entry& prepared(const ParsedSql& parsed)
    {
        for (auto it = cache.begin(); it != cache.end(); ++it) {
            if (it->sql == parsed.sql) {
                cache.splice(cache.begin(), cache, it);
                return cache.front();
            }
        }
        QSqlQuery q(connection().db());
        q.setForwardOnly(true);
        authorizer.denied.clear();
        if (!q.prepare(parsed.sql)) fail(q.lastError());
        cache.push_front({parsed.sql, parsed.paramNames, std::move(q)});
        if (int(cache.size()) > kCachedStatements) cache.pop_back();
        return cache.front();
    }

    void exec(QSqlDatabase& db, const QString& sql)
    {
        QSqlQuery q(db);
        if (!q.exec(sql)) fail(q.lastError());
    }

    // One free query: prepared (or taken from the cache), bound and run inside the read-only
    // transaction; a prepared statement outlives the rollback, so the cache keeps working.
    Packet runOnce(const ParsedSql& parsed, const QVector<ParamValue>& params)
    {
        QSqlDatabase& db = connection().db();
        const bool pg = target.backend == Backend::PostgreSQL;
        if (pg)
            exec(db, QStringLiteral("BEGIN TRANSACTION READ ONLY; SET LOCAL statement_timeout = %1").arg(timeLimit.count()));
        authorizer.timedOut = false;
        authorizer.deadline = std::chrono::steady_clock::now() + timeLimit;
        Entry* entry = nullptr;
        try {
            entry = &prepared(parsed);
            for (int i = 0; i < entry->names.size(); ++i) {
                const ParamValue* found = nullptr;
                for (const ParamValue& p : params)
                    if (p.name.compare(entry->names[i], Qt::CaseInsensitive) == 0) found = &p;
                if (!found)
                    throw AppServerError(AppServerErrorKind::BadRequest,
                                         QStringLiteral("Falta el valor del parámetro %1 de la consulta").arg(entry->names[i]));
                entry->query.bindValue(i, bindValue(found->value, bindKindOf(found->type), found->name));
            }
            authorizer.denied.clear();
            if (!entry->query.exec()) fail(entry->query.lastError());
            Packet packet = readFreeResult(entry->query, target.backend);
            if (pg) exec(db, QStringLiteral("ROLLBACK"));
            authorizer.deadline = std::chrono::steady_clock::time_point::max();
            return packet;
        } catch (...) {
            const bool late = authorizer.timedOut;
            authorizer.deadline = std::chrono::steady_clock::time_point::max();
            if (entry) entry->query.finish();
            if (pg) QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
            if (late) timedOut(timeLimit);  // SQLite interrupted it, maybe while its rows were read
            throw;
        }
    }

    // PostgreSQL: true when the reader connection was lost (the server restarted, say); it is
    // dropped with its statements, so the next query opens a new one.
    bool readerLost()
    {
        if (target.backend != Backend::PostgreSQL || !reader) return false;
        if (QSqlQuery(reader->db()).exec(QStringLiteral("SELECT 1"))) return false;
        cache.clear();
        reader.reset();
        return true;
    }
};

FreeQueryRunner::FreeQueryRunner(const DatabaseTarget& target, std::chrono::milliseconds timeLimit)
    : d_(std::make_unique<Private>())
{
    d_->target = target;
    d_->timeLimit = timeLimit;
}

FreeQueryRunner::~FreeQueryRunner() = default;

Packet FreeQueryRunner::run(const QString& commandText, const QVector<ParamValue>& params)
{
    const ParsedSql parsed = parseFreeSelect(commandText);
    try {
        return d_->runOnce(parsed, params);
    } catch (const AppServerError& e) {
        if (e.kind != AppServerErrorKind::Database || !d_->readerLost()) throw;
    }
    return d_->runOnce(parsed, params);
}
