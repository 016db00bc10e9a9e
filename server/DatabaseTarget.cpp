// Telling SQLite from PostgreSQL targets and opening QtSql connections to them.
#include "server/DatabaseTarget.h"

#include "platform/data/wire/AppServer.h"
#include "server/DbFault.h"
#include "server/DbLog.h"
#include "server/SqliteTextRules.h"

#include <QAtomicInteger>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <libpq-fe.h>

namespace {

const QRegularExpression& keyValueForm()
{
    static const QRegularExpression re(QStringLiteral("^\\s*[A-Za-z_]+\\s*="));
    return re;
}

// The keywords a connection string or URI sets, in libpq's order, as libpq itself reads them;
// false (and no options) when libpq cannot read it.
bool conninfoOptions(const QString& conninfo, QList<std::pair<QString, QString>>& options)
{
    char* error = nullptr;
    PQconninfoOption* parsed = PQconninfoParse(conninfo.toUtf8().constData(), &error);
    if (!parsed) {
        PQfreemem(error);
        return false;
    }
    for (PQconninfoOption* o = parsed; o->keyword; ++o)
        if (o->val && *o->val) options.append({QString::fromUtf8(o->keyword), QString::fromUtf8(o->val)});
    PQconninfoFree(parsed);
    return true;
}

QString joinConninfo(const QList<std::pair<QString, QString>>& options)
{
    QStringList parts;
    for (const auto& [key, value] : options) parts << key + QLatin1Char('=') + conninfoQuoted(value);
    return parts.join(QLatin1Char(' '));
}

}  // namespace

QString conninfoQuoted(QString value)
{
    value.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('\''), QLatin1String("\\'"));
    return QLatin1Char('\'') + value + QLatin1Char('\'');
}

DatabaseTarget DatabaseTarget::parse(const QString& text)
{
    const QString t = text.trimmed();
    if (t.startsWith(QLatin1String("sqlite:"))) return {Backend::SQLite, t.mid(7)};
    QString conninfo;
    if (t.startsWith(QLatin1String("postgresql:")) && !t.startsWith(QLatin1String("postgresql://")))
        conninfo = t.mid(11).trimmed();
    else if (t.startsWith(QLatin1String("postgres://")) || t.startsWith(QLatin1String("postgresql://")) ||
             keyValueForm().match(t).hasMatch())
        conninfo = t;
    else
        return {Backend::SQLite, t};
    // URIs become key=value pairs, so host, port and parameters reach every connection the
    // same way; a text libpq cannot read is kept, and opening it reports why.
    QList<std::pair<QString, QString>> options;
    if (conninfoOptions(conninfo, options)) conninfo = joinConninfo(options);
    return {Backend::PostgreSQL, conninfo};
}

QString DatabaseTarget::describe() const
{
    if (backend == Backend::SQLite) return location;
    QList<std::pair<QString, QString>> options;
    if (!conninfoOptions(location, options)) return QStringLiteral("PostgreSQL (cadena de conexión no válida)");
    QStringList parts;
    for (const auto& [key, value] : options)
        if (key != QLatin1String("password")) parts << key + QLatin1Char('=') + value;
    return QStringLiteral("PostgreSQL %1").arg(parts.join(QLatin1Char(' ')));
}

QString DatabaseTarget::option(const QString& key) const
{
    QList<std::pair<QString, QString>> options;
    conninfoOptions(location, options);
    QString value;
    for (const auto& [k, v] : options)
        if (k == key) value = v;
    return value;
}

QString DatabaseTarget::readerRole() const
{
    const QString fromEnv = qEnvironmentVariable("QX_PG_READONLY_USER");
    if (!fromEnv.isEmpty()) return fromEnv;
    const QString user = option(QStringLiteral("user"));
    return (user.isEmpty() ? QStringLiteral("quorix") : user) + QStringLiteral("_ro");
}

QString DatabaseTarget::conninfo(ConnectionRole role) const
{
    if (role == ConnectionRole::Owner) return location;
    // The reader logs in as its own role, with QX_PG_READONLY_PASSWORD when the server asks
    // for one; later keywords override earlier ones in a libpq connection string.
    return location + QStringLiteral(" user=%1 password=%2")
                          .arg(conninfoQuoted(readerRole()), conninfoQuoted(qEnvironmentVariable("QX_PG_READONLY_PASSWORD")));
}

[[noreturn]] void throwUnavailable(const QString& details)
{
    qCWarning(lcServerDb).noquote() << details;
    throw AppServerError(AppServerErrorKind::Unavailable, QString::fromUtf8(kDatabaseUnavailable));
}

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

}  // namespace

SqlConnection::SqlConnection(const DatabaseTarget& target, ConnectionRole role, bool createIfMissing)
    : target_(target), role_(role), createIfMissing_(createIfMissing && role == ConnectionRole::Owner)
{
    static QAtomicInteger<quint64> counter;
    name_ = QStringLiteral("qnmrprce-%1-%2").arg(role == ConnectionRole::Owner ? "owner" : "reader").arg(++counter);
    open();
}

SqlConnection::~SqlConnection()
{
    drop();
}

void SqlConnection::drop()
{
    db_.close();
    db_ = QSqlDatabase();
    QSqlDatabase::removeDatabase(name_);
}

void SqlConnection::open()
{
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
        }
    } catch (...) {
        drop();
        throw;
    }
}

void SqlConnection::reopen()
{
    drop();
    open();
}
