// SqlConnection (declared in DatabaseTarget.h): opening QtSql connections to a SQLite file or a
// PostgreSQL database, the statements prepared on them, telling a lost PostgreSQL connection
// from a failed statement, and opening a lost one again. Every server class that runs
// statements (providers, sessions, users, methods, batches) reports their failures through
// SqlConnection::fail, so no driver error leaves the server as it is.
#include "server/DatabaseTarget.h"

#include "platform/data/wire/AppServer.h"
#include "server/DbLog.h"
#include "server/SqliteTextRules.h"

#include <QAtomicInteger>
#include <QFile>
#include <QFileInfo>
#include <QSqlDriver>
#include <libpq-fe.h>
#include <sys/stat.h>

namespace {

// A SQLite owner connection opens a database or creates one where asked: a missing file, or
// an empty one, only with createIfMissing; a file that is not a SQLite database never.
void checkSqliteFile(const QString& path, bool createIfMissing)
{
    QFile file(path);
    if (!file.exists()) {
        if (createIfMissing) return;
        throwUnavailable(QStringLiteral("La base de datos %1 no existe (--create la crea)").arg(path));
    }
    if (!file.open(QIODevice::ReadOnly))
        throwUnavailable(QStringLiteral("No se puede leer la base de datos %1: %2").arg(path, file.errorString()));
    const QByteArray header = file.read(16);
    if (header.isEmpty()) {
        if (createIfMissing) return;
        throw AppServerError(AppServerErrorKind::Unavailable,
                             QStringLiteral("%1: el archivo de la base de datos está vacío; sin --create no se crea el esquema")
                                 .arg(QString::fromUtf8(kDatabaseUnavailable)));
    }
    if (header != QByteArray("SQLite format 3", 16))
        throw AppServerError(AppServerErrorKind::Unavailable,
                             QStringLiteral("%1: el archivo %2 no es una base de datos SQLite")
                                 .arg(QString::fromUtf8(kDatabaseUnavailable), QFileInfo(path).fileName()));
}

// The libpq connection behind a QPSQL connection (null when it has none). The driver names
// its type by the struct's tag, "pg_conn*".
PGconn* pgConnection(const QSqlDatabase& db)
{
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "pg_conn*") != 0) return nullptr;
    return *static_cast<PGconn* const*>(handle.constData());
}

// Which file a path names now (device and inode); empty when there is none.
QByteArray fileIdentity(const QString& path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return {};
    return QByteArray::number(quint64(st.st_dev)) + ':' + QByteArray::number(quint64(st.st_ino));
}

// A statement's error that says the server ended the session (shutdown, restart,
// pg_terminate_backend: 57P01 to 57P03) or that the connection failed (class 08). libpq may
// still report the connection as fine until its next read finds it closed.
bool endsSession(const QSqlError& error)
{
    const QString state = error.nativeErrorCode();
    return state.startsWith(QLatin1String("08")) || state == QLatin1String("57P01") || state == QLatin1String("57P02") ||
           state == QLatin1String("57P03");
}

}  // namespace

SqlConnection::SqlConnection(const DatabaseTarget& target, ConnectionRole role, bool createIfMissing)
    : target_(target), role_(role)
{
    static QAtomicInteger<quint64> counter;
    name_ = QStringLiteral("qnmrprce-%1-%2").arg(role == ConnectionRole::Owner ? "owner" : "reader").arg(++counter);
    if (target_.backend == Backend::SQLite) checkSqliteFile(target_.location, createIfMissing && role == ConnectionRole::Owner);
    open();
}

SqlConnection::~SqlConnection() { close(); }

void SqlConnection::open()
{
    ended_ = false;
    const bool reader = role_ == ConnectionRole::Reader;
    if (target_.backend == Backend::SQLite) {
        db_ = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
        db_.setDatabaseName(target_.location);
        db_.setConnectOptions(reader ? QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000;QSQLITE_OPEN_READONLY")
                                     : QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    } else {
        db_ = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name_);
        db_.setConnectOptions(target_.conninfo(role_));
    }
    if (!db_.open())
        throwUnavailable(QStringLiteral("No se puede abrir la base de datos %1%2: %3")
                             .arg(target_.describe(), reader ? QStringLiteral(" (conexión de solo lectura)") : QString(),
                                  db_.lastError().text()));
    if (target_.backend == Backend::SQLite) {
        QSqlQuery q(db_);
        q.exec(QStringLiteral("PRAGMA foreign_keys = ON"));
        if (!installSqliteTextRules(db_))
            qCWarning(lcServerDb) << "SQLite connection without Unicode UPPER/LOWER or case-sensitive LIKE:" << target_.describe();
        // Write-ahead logging: a read run's snapshot does not hold writers back (it is the
        // file's mode from then on; a file open elsewhere in another mode keeps its own).
        if (!reader) q.exec(QStringLiteral("PRAGMA journal_mode = WAL"));
        if (reader) q.exec(QStringLiteral("PRAGMA query_only = 1"));
        openedFile_ = fileIdentity(target_.location);
    }
}

// The statements go first: a query that outlived its driver would end the process at its next
// use or its destruction.
void SqlConnection::close()
{
    statements_.clear();
    db_.close();
    db_ = QSqlDatabase();
    QSqlDatabase::removeDatabase(name_);
}

QSqlQuery& SqlConnection::prepared(const QString& sql, const QString& what)
{
    const auto found = statements_.find(sql);
    if (found != statements_.end()) return found->second;
    QSqlQuery query(db_);
    query.setForwardOnly(true);
    if (!query.prepare(sql)) fail(what, query.lastError());
    return statements_.emplace(sql, std::move(query)).first->second;
}

bool SqlConnection::lost() const
{
    if (target_.backend == Backend::SQLite) return fileIdentity(target_.location) != openedFile_;
    if (ended_) return true;
    const PGconn* conn = db_.isOpen() ? pgConnection(db_) : nullptr;
    return !conn || PQstatus(conn) != CONNECTION_OK;
}

void SqlConnection::reopenIfLost()
{
    if (!lost()) return;
    qCInfo(lcServerDb).noquote() << QStringLiteral("Se abre de nuevo la conexión con %1").arg(target_.describe());
    close();
    // Opening a SQLite path where the file is gone would create an empty database there.
    if (target_.backend == Backend::SQLite) checkSqliteFile(target_.location, false);
    open();
}

void SqlConnection::fail(const QString& what, const QSqlError& error)
{
    const QString text = error.text();
    if (target_.backend == Backend::PostgreSQL && endsSession(error)) ended_ = true;
    if (lost())
        throwUnavailable(QStringLiteral("Se perdió la conexión con %1 (%2): %3").arg(target_.describe(), what, text));
    if (text.contains(QLatin1String("database is locked"), Qt::CaseInsensitive))
        throw AppServerError(AppServerErrorKind::Unavailable,
                             QStringLiteral("La base de datos %1 está bloqueada (%2)").arg(target_.describe(), what));
    throw AppServerError(AppServerErrorKind::Database, QStringLiteral("Error de la base de datos en %1: %2").arg(what, text));
}
