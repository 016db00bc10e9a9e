// Telling SQLite from PostgreSQL targets and opening QtSql connections to them.
#include "server/DatabaseTarget.h"

#include "platform/data/wire/AppServer.h"
#include "server/DbLog.h"
#include "server/SqliteTextRules.h"

#include <QAtomicInteger>
#include <QFile>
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

}  // namespace

SqlConnection::SqlConnection(const DatabaseTarget& target, ConnectionRole role, bool createIfMissing)
    : target_(target), role_(role)
{
    static QAtomicInteger<quint64> counter;
    name_ = QStringLiteral("qnmrprce-%1-%2").arg(role == ConnectionRole::Owner ? "owner" : "reader").arg(++counter);
    if (target_.backend == Backend::SQLite) checkSqliteFile(target_.location, createIfMissing && role == ConnectionRole::Owner);
    open();
}

SqlConnection::~SqlConnection()
{
    db_.close();
    db_ = QSqlDatabase();
    QSqlDatabase::removeDatabase(name_);
}

void SqlConnection::open()
{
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
    }
}

void SqlConnection::reopen()
{
    db_.close();
    db_ = QSqlDatabase();
    QSqlDatabase::removeDatabase(name_);
    open();
}
