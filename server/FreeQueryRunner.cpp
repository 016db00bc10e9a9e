// Free query text on the reader connection. SQLite keeps a small cache of prepared statements
// (the module repeats the same texts: the existence check, the lookups); PostgreSQL sends each
// text with its parameters in one extended-protocol round trip.
#include "server/FreeQueryRunner.h"

#include "platform/data/wire/AppServer.h"
#include "server/PgReader.h"
#include "server/QueryResults.h"
#include "server/Schema.h"
#include "server/SqlText.h"
#include "server/SqlValues.h"
#include "server/Watchdog.h"

#include <QSet>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <atomic>
#include <list>
#include <malloc.h>
#include <mutex>
#include <sqlite3.h>

namespace {

constexpr int kCachedStatements = 32;

// The functions a report query may call on SQLite: scalar, aggregate, date and window
// functions of its own values. Anything else (randomblob, zeroblob, load_extension,
// fts3_tokenizer, readfile, sqlite_... ) is refused when the statement is prepared.
const QSet<QString>& allowedSqliteFunctions()
{
    static const QSet<QString> names{
        "abs", "avg", "char", "coalesce", "concat", "concat_ws", "count", "cume_dist", "current_date", "current_time",
        "current_timestamp", "date", "datetime", "dense_rank", "first_value", "format", "glob", "group_concat", "hex",
        "ifnull", "iif", "instr", "julianday", "lag", "last_value", "lead", "length", "like", "likelihood", "likely",
        "lower", "ltrim", "max", "min", "nth_value", "ntile", "nullif", "octet_length", "percent_rank", "printf",
        "quote", "rank", "replace", "round", "row_number", "rtrim", "sign", "strftime", "string_agg", "substr",
        "substring", "sum", "time", "total", "trim", "typeof", "unicode", "unixepoch", "unlikely", "upper",
        "ceil", "ceiling", "floor", "trunc", "mod", "power", "pow", "sqrt", "exp", "ln", "log", "log10", "log2", "pi",
    };
    return names;
}

// Bounds on what one statement of the reader may build, so that every single step (a
// function call, a comparison) is short and the interrupt at the time limit comes soon.
struct SqliteLimit {
    int id;
    int value;
};
constexpr SqliteLimit kReaderLimits[] = {
    {SQLITE_LIMIT_LENGTH, 4 << 20},  // one text or blob value, and one row
    {SQLITE_LIMIT_SQL_LENGTH, 1 << 20},
    {SQLITE_LIMIT_COLUMN, 500},
    {SQLITE_LIMIT_EXPR_DEPTH, 200},
    {SQLITE_LIMIT_COMPOUND_SELECT, 50},
    {SQLITE_LIMIT_VDBE_OP, 250000},
    {SQLITE_LIMIT_FUNCTION_ARG, 32},
    {SQLITE_LIMIT_ATTACHED, 0},
    {SQLITE_LIMIT_LIKE_PATTERN_LENGTH, 200},
    {SQLITE_LIMIT_VARIABLE_NUMBER, 1000},
    {SQLITE_LIMIT_TRIGGER_DEPTH, 1},
    {SQLITE_LIMIT_WORKER_THREADS, 0},
};

struct ReaderState {
    QString denied;  // what the last refused statement tried, for the message
    std::atomic<bool> timedOut{false};
};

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

int authorize(void* context, int action, const char* arg1, const char* arg2, const char*, const char*)
{
    auto* state = static_cast<ReaderState*>(context);
    switch (action) {
    case SQLITE_SELECT:
    case SQLITE_RECURSIVE: return SQLITE_OK;
    case SQLITE_FUNCTION: {
        const QString name = QString::fromUtf8(arg2 ? arg2 : "").toLower();
        if (allowedSqliteFunctions().contains(name)) return SQLITE_OK;
        state->denied = QStringLiteral("la función %1 no se puede usar").arg(name);
        return SQLITE_DENY;
    }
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

// Process-wide, once: SQLite's heap (shared by every connection) held to its share of the
// memory budget, large blocks (a long text, a big answer's arrays) mapped on their own so
// they go back to the system when freed, and one allocator pool for every thread, so what
// one worker's answer freed serves the next answer on any worker. Otherwise each worker's pool
// keeps what its largest answer took, and bombs one after another on different workers would
// grow the server past its budget.
void applyProcessLimits()
{
    static std::once_flag once;
    std::call_once(once, [] {
        sqlite3_hard_heap_limit64(MemoryBudget::fromSettings().sqliteHeap());
#ifdef __GLIBC__
        mallopt(M_MMAP_THRESHOLD, 1 << 20);
        mallopt(M_ARENA_MAX, 1);
#endif
    });
}

}  // namespace

struct FreeQueryRunner::Private {
    DatabaseTarget target;
    FreeQueryOptions options;
    std::unique_ptr<SqlConnection> reader;  // SQLite
    sqlite3* handle = nullptr;
    std::unique_ptr<PgReader> pg;
    ReaderState state;
    // Most recently used first: (parsed text, prepared query, parameter names).
    struct Entry {
        QString sql;
        QStringList names;
        QSqlQuery query;
    };
    std::list<Entry> cache;

    // The reader connection, opened at the first query and again when its file was removed
    // or replaced (its cached statements go first).
    SqlConnection& connection()
    {
        if (reader && reader->lost()) {
            cache.clear();
            handle = nullptr;
            reader.reset();
        }
        if (!reader) {
            reader = std::make_unique<SqlConnection>(target, ConnectionRole::Reader);
            handle = sqliteHandle(reader->db());
            if (!handle) {
                reader.reset();
                throw AppServerError(AppServerErrorKind::Internal, QStringLiteral("El controlador SQLite no expone su conexión"));
            }
            for (const SqliteLimit& l : kReaderLimits) sqlite3_limit(handle, l.id, l.value);
            sqlite3_set_authorizer(handle, authorize, &state);
        }
        return *reader;
    }

    // A SQLite error of a free query, told apart: refusals by the boundary, the limits, faults
    // in the text.
    [[noreturn]] void fail(const QSqlError& error)
    {
        const QString text = error.databaseText().isEmpty() ? error.text() : error.databaseText();
        if (state.timedOut) timedOut(options.timeLimit);
        if (!state.denied.isEmpty()) refused(state.denied);
        if (text.contains(QLatin1String("readonly"), Qt::CaseInsensitive) || text.contains(QLatin1String("read-only")))
            refused(QStringLiteral("la consulta no puede cambiar datos"));
        if (text.contains(QLatin1String("too big")) || text.contains(QLatin1String("too long")) ||
            text.contains(QLatin1String("too many")) || text.contains(QLatin1String("too large")))
            refused(QStringLiteral("pasa de los límites del servidor (%1)").arg(text));
        if (text.contains(QLatin1String("out of memory")))
            refused(QStringLiteral("necesita más memoria de la que el servidor le da"));
        if (text.contains(QLatin1String("multiple statements"))) refused(QStringLiteral("solo se admite una sentencia por consulta"));
        throw AppServerError(AppServerErrorKind::BadRequest, QStringLiteral("Error en la consulta: %1").arg(text));
    }

    Entry& prepared(const ParsedSql& parsed)
    {
        SqlConnection& db = connection();
        for (auto it = cache.begin(); it != cache.end(); ++it) {
            if (it->sql == parsed.sql) {
                cache.splice(cache.begin(), cache, it);
                return cache.front();
            }
        }
        QSqlQuery q(db.db());
        q.setForwardOnly(true);
        state.denied.clear();
        if (!q.prepare(parsed.sql)) fail(q.lastError());
        cache.push_front({parsed.sql, parsed.paramNames, std::move(q)});
        if (int(cache.size()) > kCachedStatements) cache.pop_back();
        return cache.front();
    }

    const ParamValue& param(const QVector<ParamValue>& params, const QString& name)
    {
        const ParamValue* found = nullptr;
        for (const ParamValue& p : params)
            if (p.name.compare(name, Qt::CaseInsensitive) == 0) found = &p;
        if (!found)
            throw AppServerError(AppServerErrorKind::BadRequest, QStringLiteral("Falta el valor del parámetro %1 de la consulta").arg(name));
        return *found;
    }

    Packet runSqlite(const ParsedSql& parsed, const QVector<ParamValue>& params)
    {
        state.timedOut = false;
        Entry& entry = prepared(parsed);
        for (int i = 0; i < entry.names.size(); ++i) {
            const ParamValue& p = param(params, entry.names[i]);
            entry.query.bindValue(i, bindValue(p.value, bindKindOf(p.type), p.name));
        }
        sqlite3* db = handle;
        Watchdog::Alarm alarm = Watchdog::arm(Watchdog::Clock::now() + options.timeLimit, [this, db] {
            state.timedOut = true;
            sqlite3_interrupt(db);
        });
        try {
            state.denied.clear();
            if (!entry.query.exec()) fail(entry.query.lastError());
            QSqlError failure;
            Packet packet = readFreeResult(entry.query, options.limits, failure);
            alarm.disarm();
            if (failure.type() != QSqlError::NoError) fail(failure);
            if (state.timedOut) timedOut(options.timeLimit);  // interrupted as it ended: not a whole answer
            return packet;
        } catch (...) {
            alarm.disarm();
            entry.query.finish();
            if (state.timedOut) timedOut(options.timeLimit);  // interrupted, maybe while its rows were read
            throw;
        }
    }

    Packet runPg(const ParsedSql& parsed, const QVector<ParamValue>& params)
    {
        QVector<PgReader::Param> values;
        for (const QString& name : parsed.paramNames) {
            const ParamValue& p = param(params, name);
            const BindKind kind = bindKindOf(p.type);
            values.append({bindValue(p.value, kind, p.name), kind});
        }
        if (!pg) pg = std::make_unique<PgReader>(target);
        return pg->run(parsed.numbered, options.textCheck, values, options.timeLimit, options.limits);
    }
};

FreeQueryRunner::FreeQueryRunner(const DatabaseTarget& target, const FreeQueryOptions& options)
    : d_(std::make_unique<Private>())
{
    d_->target = target;
    d_->options = options;
    applyProcessLimits();
}

FreeQueryRunner::~FreeQueryRunner() = default;

Packet FreeQueryRunner::run(const QString& commandText, const QVector<ParamValue>& params)
{
    const ParsedSql parsed = d_->options.textCheck ? parseFreeSelect(commandText) : parseNamedParams(commandText);
    if (d_->target.backend == Backend::PostgreSQL) return d_->runPg(parsed, params);
    return d_->runSqlite(parsed, params);
}
