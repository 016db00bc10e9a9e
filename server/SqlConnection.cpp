// SqlConnection (declared in DatabaseTarget.h): opening QtSql connections to a SQLite file or a
// PostgreSQL database, the statements prepared on them, telling a lost PostgreSQL connection
// from a failed statement, and opening a lost one again. Every server class that runs
// statements (providers, sessions, users, methods, batches) reports their failures through
// SqlConnection::fail, so no driver error leaves the server as it is.
#include "server/DatabaseTarget.h"

#include "platform/data/wire/AppServer.h"
#include "server/DbFault.h"
#include "server/DbLog.h"
#include "server/SqliteTextRules.h"

#include <QAtomicInteger>
#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>
#include <QSqlDriver>
#include <libpq-fe.h>
#include <sys/stat.h>

namespace {

// A busy SQLite file (another process's write, a checkpoint) is waited for this long, within a
// request's deadline, before the statement fails as locked.
constexpr int kSqliteBusyTimeoutMs = 5000;

// Before a SQLite connection opens its file: a missing file, or an empty one, becomes a
// database only with createIfMissing. Told by stat alone: a handle of our own on the file,
// once closed, would drop every POSIX lock SQLite holds on it in this process, and the next
// process to close the file would take itself for its last user and delete the -wal and -shm
// files the others still use.
void checkSqliteFileBeforeOpen(const QString& path, bool createIfMissing)
{
    const QFileInfo file(path);
    if (!file.exists()) {
        if (createIfMissing) return;
        throwUnavailable(QStringLiteral("La base de datos %1 no existe (--create la crea)").arg(path));
    }
    if (file.size() == 0 && !createIfMissing)
        throw AppServerError(AppServerErrorKind::Unavailable,
                             QStringLiteral("%1: el archivo de la base de datos está vacío; sin --create no se crea el esquema")
                                 .arg(QString::fromUtf8(kDatabaseUnavailable)));
}

// Once the connection is open: SQLite itself reads the file's header, and a file of anything
// else is refused before any statement could write to it.
void checkSqliteDatabase(QSqlDatabase& db, const QString& path)
{
    QSqlQuery q(db);
    if (q.exec(QStringLiteral("PRAGMA schema_version"))) return;
    if (dbFaultOf(Backend::SQLite, q.lastError()) == DbFault::NotADatabase)
        throw AppServerError(AppServerErrorKind::Unavailable,
                             QStringLiteral("%1: el archivo %2 no es una base de datos SQLite")
                                 .arg(QString::fromUtf8(kDatabaseUnavailable), QFileInfo(path).fileName()));
    throwUnavailable(QStringLiteral("No se puede leer la base de datos %1: %2").arg(path, q.lastError().text()));
}

// The settings of every SQLite connection beside the text rules. Write-ahead logging: readers
// and one writer at a time work at once, across processes too (the server, the host's embedded
// server, the administration commands, the sqlite3 shell), and a read run's snapshot does not
// hold writers back; it is the file's mode from then on. synchronous FULL: a commit (a login's
// session, an added user) is on disk before it is answered, so it survives a power cut as well
// as a crash; NORMAL would risk only the last commits, but the server commits seldom (logins,
// a session's use once a minute), so the sync costs nothing that shows.
void configureSqlite(QSqlDatabase& db, const QString& path, ConnectionRole role)
{
    QSqlQuery q(db);
    q.exec(QStringLiteral("PRAGMA foreign_keys = ON"));
    if (!installSqliteTextRules(db))
        qCWarning(lcServerDb) << "SQLite connection without Unicode UPPER/LOWER or case-sensitive LIKE:" << path;
    if (role == ConnectionRole::Reader) {
        q.exec(QStringLiteral("PRAGMA query_only = 1"));
        return;
    }
    if (!q.exec(QStringLiteral("PRAGMA journal_mode = WAL")) || !q.next() || q.value(0).toString() != QLatin1String("wal"))
        qCWarning(lcServerDb, "La base de datos %s no quedó en modo WAL: otro proceso la tiene abierta en otro modo o el "
                              "sistema de archivos no lo admite; los lectores esperarán a los escritores",
                  qUtf8Printable(path));
    q.exec(QStringLiteral("PRAGMA synchronous = FULL"));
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
    : target_(target), role_(role), createIfMissing_(createIfMissing && role == ConnectionRole::Owner)
{
    static QAtomicInteger<quint64> counter;
    name_ = QStringLiteral("qnmrprce-%1-%2").arg(role == ConnectionRole::Owner ? "owner" : "reader").arg(++counter);
    open();
}

SqlConnection::~SqlConnection() { close(); }

void SqlConnection::open()
{
    ended_ = false;
    const bool reader = role_ == ConnectionRole::Reader;
    const bool sqlite = target_.backend == Backend::SQLite;
    if (sqlite) {
        checkSqliteFileBeforeOpen(target_.location, createIfMissing_);
        db_ = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
        db_.setDatabaseName(target_.location);
        const QString busy = QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kSqliteBusyTimeoutMs);
        db_.setConnectOptions(reader ? busy + QStringLiteral(";QSQLITE_OPEN_READONLY") : busy);
    } else {
        db_ = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name_);
        db_.setConnectOptions(target_.conninfo(role_));
    }
    try {
        if (!db_.open())
            throwUnavailable(QStringLiteral("No se puede abrir la base de datos %1%2: %3")
                                 .arg(target_.describe(), reader ? QStringLiteral(" (conexión de solo lectura)") : QString(),
                                      db_.lastError().text()));
        if (sqlite) {
            checkSqliteDatabase(db_, target_.location);
            configureSqlite(db_, target_.location, role_);
            openedFile_ = fileIdentity(target_.location);
        }
    } catch (...) {
        close();
        throw;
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
    createIfMissing_ = false;
    open();
}

void SqlConnection::fail(const QString& what, const QSqlError& error)
{
    const QString text = error.text();
    if (target_.backend == Backend::PostgreSQL && endsSession(error)) ended_ = true;
    if (lost())
        throwUnavailable(QStringLiteral("Se perdió la conexión con %1 (%2): %3").arg(target_.describe(), what, text));
    if (auto transient = transientFault(target_, what, error)) throw *transient;
    throw AppServerError(AppServerErrorKind::Database, QStringLiteral("Error de la base de datos en %1: %2").arg(what, text));
}
