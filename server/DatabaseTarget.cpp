// Telling SQLite from PostgreSQL targets and opening QtSql connections to them.
#include "server/DatabaseTarget.h"

#include "platform/data/wire/AppServer.h"

#include <QAtomicInteger>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>

namespace {

const QRegularExpression& keyValueForm()
{
    static const QRegularExpression re(QStringLiteral("^\\s*[A-Za-z_]+\\s*="));
    return re;
}

QString conninfoValue(const QString& conninfo, const QString& key)
{
    const QRegularExpression re(QStringLiteral("(?:^|\\s)%1\\s*=\\s*('(?:[^'\\\\]|\\\\.)*'|\\S+)").arg(key));
    QString value;
    auto it = re.globalMatch(conninfo);
    while (it.hasNext()) value = it.next().captured(1);  // the last occurrence wins, as in libpq
    if (value.startsWith(QLatin1Char('\''))) value = value.mid(1, value.size() - 2);
    return value;
}

// A value for a libpq connection string: quoted, with quotes and backslashes escaped.
QString conninfoQuoted(QString value)
{
    value.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('\''), QLatin1String("\\'"));
    return QLatin1Char('\'') + value + QLatin1Char('\'');
}

}  // namespace

DatabaseTarget DatabaseTarget::parse(const QString& text)
{
    const QString t = text.trimmed();
    if (t.startsWith(QLatin1String("sqlite:"))) return {Backend::SQLite, t.mid(7)};
    if (t.startsWith(QLatin1String("postgresql:")) && !t.startsWith(QLatin1String("postgresql://")))
        return {Backend::PostgreSQL, t.mid(11).trimmed()};
    if (t.startsWith(QLatin1String("postgres://")) || t.startsWith(QLatin1String("postgresql://")) ||
        keyValueForm().match(t).hasMatch())
        return {Backend::PostgreSQL, t};
    return {Backend::SQLite, t};
}

QString DatabaseTarget::describe() const
{
    if (backend == Backend::SQLite) return location;
    QString safe = location;
    safe.replace(QRegularExpression(QStringLiteral("password\\s*=\\s*('(?:[^'\\\\]|\\\\.)*'|\\S+)")),
                 QStringLiteral("password=***"));
    safe.replace(QRegularExpression(QStringLiteral("(://[^:/@]*):[^@/]*@")), QStringLiteral("\\1:***@"));
    return QStringLiteral("PostgreSQL %1").arg(safe);
}

QString DatabaseTarget::readerRole() const
{
    const QString fromEnv = qEnvironmentVariable("QX_PG_READONLY_USER");
    if (!fromEnv.isEmpty()) return fromEnv;
    const QString user = conninfoValue(location, QStringLiteral("user"));
    return (user.isEmpty() ? QStringLiteral("quorix") : user) + QStringLiteral("_ro");
}

SqlConnection::SqlConnection(const DatabaseTarget& target, ConnectionRole role, bool createIfMissing)
    : target_(target), role_(role)
{
    static QAtomicInteger<quint64> counter;
    name_ = QStringLiteral("qnmrprce-%1-%2").arg(role == ConnectionRole::Owner ? "owner" : "reader").arg(++counter);
    if (target_.backend == Backend::SQLite && !createIfMissing && !QFileInfo::exists(target_.location))
        throw AppServerError(AppServerErrorKind::Unavailable,
                             QStringLiteral("La base de datos %1 no existe").arg(target_.location));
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
        QString conninfo = target_.location;
        // The reader logs in as its own role, with QX_PG_READONLY_PASSWORD when the server
        // asks for one; later keywords override earlier ones in a libpq connection string.
        QString readerLogin;
        if (reader) {
            readerLogin = QStringLiteral("user=%1").arg(conninfoQuoted(target_.readerRole()));
            const QString password = qEnvironmentVariable("QX_PG_READONLY_PASSWORD");
            readerLogin += QStringLiteral(" password=%1").arg(conninfoQuoted(password));
        }
        if (conninfo.contains(QLatin1String("://"))) {
            db_.setDatabaseName(conninfo);
            if (reader) db_.setConnectOptions(readerLogin);
        } else {
            if (reader) conninfo += QLatin1Char(' ') + readerLogin;
            db_.setConnectOptions(conninfo);
        }
    }
    if (!db_.open()) {
        const QString why = db_.lastError().text();
        throw AppServerError(AppServerErrorKind::Unavailable,
                             QStringLiteral("No se puede abrir la base de datos %1%2: %3")
                                 .arg(target_.describe(), reader ? QStringLiteral(" (conexión de solo lectura)") : QString(), why));
    }
    if (target_.backend == Backend::SQLite) {
        QSqlQuery q(db_);
        q.exec(QStringLiteral("PRAGMA foreign_keys = ON"));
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
