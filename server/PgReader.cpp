// libpq reader: one round trip opens the read-only transaction, one sends the statement
// (PQsendQueryParams, rows in single-row mode), two end it (ROLLBACK, DISCARD ALL). Values come
// as text in ISO forms fixed by the connection's own options, so a session setting cannot
// change how they read.
#include "server/PgReader.h"

#include "platform/data/wire/AppServer.h"
#include "server/DbLog.h"
#include "server/QueryResults.h"
#include "server/Schema.h"
#include "server/Watchdog.h"

#include <QDateTime>
#include <atomic>
#include <libpq-fe.h>
#include <memory>

namespace {

// Settings the values are read with; sent at login, so RESET ALL and DISCARD ALL come back to
// them.
constexpr const char* kSessionOptions = "-c DateStyle=ISO,YMD -c IntervalStyle=postgres -c extra_float_digits=3 -c bytea_output=hex";

// The largest row an answer may have, as the database measures it (the same bound as one value
// on SQLite): libpq holds a whole row before it can be looked at.
constexpr int kMaxRowBytes = 4 << 20;

// Type ids (pg_type.oid) of the parameters sent with a type; texts go untyped, so the server
// reads them as the column they are compared with (CHAR(n) blanks included).
constexpr Oid kInt8 = 20, kFloat8 = 701, kBool = 16, kBytea = 17, kTimestamp = 1114, kTimestampTz = 1184, kInt2 = 21, kInt4 = 23,
              kFloat4 = 700, kNumeric = 1700;

struct ResultDeleter {
    void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

QString errorText(const PGresult* r, PGconn* conn)
{
    const char* primary = r ? PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    return QString::fromUtf8(primary ? primary : PQerrorMessage(conn)).trimmed();
}

// The reader's connection broke (the database restarted or ended the session): the client
// hears kDatabaseUnavailable, the log the details; the next query connects again.
[[noreturn]] void readerLost(const DatabaseTarget& target, const QString& why)
{
    throwUnavailable(QStringLiteral("La conexión de solo lectura con %1 se perdió: %2").arg(target.describe(), why));
}

[[noreturn]] void timedOut(std::chrono::milliseconds limit)
{
    throw AppServerError(AppServerErrorKind::Timeout,
                         QStringLiteral("La consulta tardó más de %1 s y se canceló").arg(limit.count() / 1000.0));
}

// A failed free query, told apart by its SQLSTATE: refusals by the database's own rules,
// faults in the text, the time limit, and the rest.
[[noreturn]] void fail(const QString& state, const QString& text, std::chrono::milliseconds limit)
{
    auto refused = [](const QString& why) -> AppServerError {
        return AppServerError(AppServerErrorKind::BadRequest, QStringLiteral("Consulta rechazada: %1").arg(why));
    };
    if (state == QLatin1String("57014")) timedOut(limit);
    if (state == QLatin1String("25006")) throw refused(QStringLiteral("la consulta no puede cambiar datos"));
    if (state == QLatin1String("42501")) throw refused(QStringLiteral("lee o cambia datos no permitidos (%1)").arg(text));
    if (state == QLatin1String("42601") && text.contains(QLatin1String("multiple commands")))
        throw refused(QStringLiteral("solo se admite una sentencia por consulta"));
    if (text == QLatin1String(schema::kRowTooLarge))
        throw refused(QStringLiteral("una fila de la respuesta pasa de %1 MiB").arg(kMaxRowBytes >> 20));
    if (state == QLatin1String("53400"))
        throw refused(QStringLiteral("pasa de los límites del servidor (%1)").arg(text));
    if (state == QLatin1String("54000") || state == QLatin1String("53200"))
        throw refused(QStringLiteral("la consulta necesita más memoria de la permitida (%1)").arg(text));
    if (state.startsWith(QLatin1String("42")) || state.startsWith(QLatin1String("22")) || state.startsWith(QLatin1String("0A")) ||
        state.startsWith(QLatin1String("25")) || state.startsWith(QLatin1String("2F")) || state.startsWith(QLatin1String("39")))
        throw AppServerError(AppServerErrorKind::BadRequest, QStringLiteral("Error en la consulta: %1").arg(text));
    throw AppServerError(AppServerErrorKind::Database, QStringLiteral("Error de la base de datos: %1").arg(text));
}

QVariant readValue(const PGresult* r, int row, int column)
{
    if (PQgetisnull(r, row, column)) return QVariant();
    const char* text = PQgetvalue(r, row, column);
    const int length = PQgetlength(r, row, column);
    switch (PQftype(r, column)) {
    case kBool: return QVariant(text[0] == 't');
    case kInt2:
    case kInt4: return QVariant(QByteArray::fromRawData(text, length).toInt());
    case kInt8: return QVariant(QByteArray::fromRawData(text, length).toLongLong());
    case kFloat4:
    case kFloat8:
    case kNumeric: return QVariant(QByteArray::fromRawData(text, length).toDouble());
    case kBytea: {
        size_t size = 0;
        unsigned char* bytes = PQunescapeBytea(reinterpret_cast<const unsigned char*>(text), &size);
        QByteArray value(reinterpret_cast<const char*>(bytes), qsizetype(size));
        PQfreemem(bytes);
        return QVariant(value);
    }
    case kTimestampTz: {
        QString iso = QString::fromUtf8(text, length).replace(QLatin1Char(' '), QLatin1Char('T'));
        if (iso.size() > 3 && (iso[iso.size() - 3] == QLatin1Char('+') || iso[iso.size() - 3] == QLatin1Char('-')))
            iso += QLatin1String(":00");
        return QVariant(QDateTime::fromString(iso, Qt::ISODateWithMs).toLocalTime());
    }
    default: return QVariant(QString::fromUtf8(text, length));  // texts; dates in ISO form
    }
}

FieldDef fieldOf(const PGresult* r, int column)
{
    const int modifier = PQfmod(r, column);
    return fieldFromPgType(QString::fromUtf8(PQfname(r, column)), PQftype(r, column), modifier >= 4 ? modifier - 4 : 0);
}

}  // namespace

PgReader::PgReader(const DatabaseTarget& target) : target_(target)
{
    connect();
}

PgReader::~PgReader()
{
    if (conn_) PQfinish(conn_);
}

void PgReader::connect()
{
    if (conn_) PQfinish(conn_);
    const QString own = target_.option(QStringLiteral("options"));
    const QString conninfo = target_.conninfo(ConnectionRole::Reader) +
                             QStringLiteral(" options=%1 client_encoding=UTF8 fallback_application_name=qnmrprce-reader")
                                 .arg(conninfoQuoted(own + QLatin1Char(' ') + QLatin1String(kSessionOptions)));
    conn_ = PQconnectdb(conninfo.toUtf8().constData());
    if (PQstatus(conn_) != CONNECTION_OK) {
        const QString why = QString::fromUtf8(PQerrorMessage(conn_)).trimmed();
        PQfinish(conn_);
        conn_ = nullptr;
        throwUnavailable(QStringLiteral("No se puede abrir la base de datos %1 (conexión de solo lectura como %2): %3")
                             .arg(target_.describe(), target_.readerRole(), why));
    }
}

// Ends whatever the statement left: the transaction, and every session state it could have
// made (settings, prepared statements, cursors, LISTEN, advisory locks, temporary tables).
// A connection that cannot be reset is closed, so the next query opens a clean one.
void PgReader::reset()
{
    while (Result r{PQgetResult(conn_)}) {
    }
    for (const char* sql : {"ROLLBACK", "DISCARD ALL"}) {
        Result r{PQexec(conn_, sql)};
        if (PQresultStatus(r.get()) != PGRES_COMMAND_OK) {
            qCWarning(lcServerDb).noquote() << QStringLiteral("La conexión de solo lectura no se pudo limpiar (%1): %2")
                                                   .arg(QLatin1String(sql), errorText(r.get(), conn_));
            PQfinish(conn_);
            conn_ = nullptr;
            return;
        }
    }
}

Packet PgReader::run(const QString& sql, bool guardRows, const QVector<Param>& params, std::chrono::milliseconds timeLimit,
                     const AnswerLimits& limits)
{
    // The transaction, opened on a connection that works: a dropped one is opened again once.
    const QByteArray begin =
        QStringLiteral("BEGIN TRANSACTION READ ONLY; SET LOCAL statement_timeout = %1").arg(timeLimit.count()).toUtf8();
    for (int attempt = 0;; ++attempt) {
        if (!conn_) connect();
        Result r{PQexec(conn_, begin.constData())};
        if (PQresultStatus(r.get()) == PGRES_COMMAND_OK) break;
        const QString why = errorText(r.get(), conn_);
        if (PQstatus(conn_) == CONNECTION_OK) {
            reset();
            throw AppServerError(AppServerErrorKind::Database, QStringLiteral("Error de la base de datos: %1").arg(why));
        }
        PQfinish(conn_);
        conn_ = nullptr;
        if (attempt > 0) readerLost(target_, why);
    }

    QVector<QByteArray> texts(params.size());
    QVector<const char*> values(params.size());
    QVector<int> lengths(params.size()), formats(params.size());
    QVector<Oid> types(params.size());
    for (int i = 0; i < params.size(); ++i) {
        const QVariant& v = params[i].value;
        values[i] = nullptr;
        if (v.isNull()) continue;
        switch (v.typeId()) {
        case QMetaType::Bool: types[i] = kBool; texts[i] = v.toBool() ? "t" : "f"; break;
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong: types[i] = kInt8; texts[i] = v.toByteArray(); break;
        case QMetaType::Double: types[i] = kFloat8; texts[i] = QByteArray::number(v.toDouble(), 'g', 17); break;
        case QMetaType::QByteArray: types[i] = kBytea; texts[i] = v.toByteArray(); formats[i] = 1; break;
        default:
            types[i] = params[i].kind == BindKind::Date ? kTimestamp : 0;
            texts[i] = v.toString().toUtf8();
        }
        values[i] = texts[i].constData();
        lengths[i] = int(texts[i].size());
    }

    PGcancel* cancel = PQgetCancel(conn_);
    std::atomic<bool> cancelled{false};
    Watchdog::Alarm alarm = Watchdog::arm(Watchdog::Clock::now() + timeLimit, [&] {
        cancelled = true;
        char error[256];
        if (cancel) PQcancel(cancel, error, sizeof error);
    });
    auto cleanUp = [&] {
        alarm.disarm();
        if (cancel) PQfreeCancel(cancel);
        cancel = nullptr;
    };
    std::unique_ptr<FreeResultBuilder> builder;
    QString state, error;
    try {
        // The row guard sees each row before it leaves the database; the line break ends a
        // trailing line comment of the text.
        const QByteArray text = (guardRows ? QStringLiteral("SELECT q.* FROM (%1\n) AS q WHERE %2(pg_column_size(q.*), %3)")
                                                 .arg(sql, QLatin1String(schema::kRowGuard))
                                                 .arg(kMaxRowBytes)
                                           : sql)
                                    .toUtf8();
        if (!PQsendQueryParams(conn_, text.constData(), int(params.size()), types.constData(), values.constData(),
                               lengths.constData(), formats.constData(), 0)) {
            const QString why = errorText(nullptr, conn_);
            if (PQstatus(conn_) != CONNECTION_OK)
                readerLost(target_, why);
            throw AppServerError(AppServerErrorKind::Database, QStringLiteral("Error de la base de datos: %1").arg(why));
        }
        PQsetSingleRowMode(conn_);
        while (Result r{PQgetResult(conn_)}) {
            const ExecStatusType status = PQresultStatus(r.get());
            if (status == PGRES_SINGLE_TUPLE || status == PGRES_TUPLES_OK) {
                const int n = PQnfields(r.get());
                if (!builder) {
                    QVector<FieldDef> fields;
                    for (int i = 0; i < n; ++i) fields.append(fieldOf(r.get(), i));
                    builder = std::make_unique<FreeResultBuilder>(std::move(fields), limits);
                }
                for (int row = 0; row < PQntuples(r.get()); ++row) {
                    QVector<QVariant> values(n);
                    for (int i = 0; i < n; ++i) values[i] = readValue(r.get(), row, i);
                    builder->addRow(std::move(values));  // past a cap: throws
                }
            } else if (status == PGRES_COPY_OUT || status == PGRES_COPY_IN || status == PGRES_COPY_BOTH) {
                // A COPY holds the connection in its own mode: the connection goes with it.
                PQfinish(conn_);
                conn_ = nullptr;
                cleanUp();
                throw AppServerError(AppServerErrorKind::BadRequest, QStringLiteral("Consulta rechazada: COPY no se admite"));
            } else if (status != PGRES_COMMAND_OK && state.isEmpty() && error.isEmpty()) {
                const char* code = PQresultErrorField(r.get(), PG_DIAG_SQLSTATE);
                state = QString::fromLatin1(code ? code : "");
                error = errorText(r.get(), conn_);
            }
        }
    } catch (const AppServerError&) {
        // Stopped while rows were still coming: the server stops sending them, and the
        // session is reset as after any other query.
        builder.reset();
        if (!conn_) throw;
        if (PQisBusy(conn_) && cancel) {
            char text[256];
            PQcancel(cancel, text, sizeof text);
        }
        cleanUp();
        if (PQstatus(conn_) == CONNECTION_OK) reset();
        throw;
    }
    cleanUp();
    const bool lost = PQstatus(conn_) != CONNECTION_OK;
    if (lost) {
        PQfinish(conn_);
        conn_ = nullptr;
        if (!cancelled)
            readerLost(target_, error);
    } else {
        reset();
    }
    if (!error.isEmpty() || lost) {
        if (cancelled) timedOut(timeLimit);
        fail(state, error, timeLimit);
    }
    return builder ? builder->finish() : Packet{};
}
