// Telling SQLite from PostgreSQL targets, and their connection strings (the connections
// themselves are in SqlConnection.cpp).
#include "server/DatabaseTarget.h"

#include "platform/data/wire/AppServer.h"
#include "server/DbLog.h"

#include <QRegularExpression>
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
    // A database that cannot be reached holds a worker for connect_timeout at most, not for
    // the system's TCP timeout (minutes); a string that sets its own keeps it.
    const QString timeout = option(QStringLiteral("connect_timeout")).isEmpty()
                                ? QStringLiteral(" connect_timeout=%1").arg(kConnectTimeoutSeconds)
                                : QString();
    if (role == ConnectionRole::Owner) return location + timeout;
    // The reader logs in as its own role, with QX_PG_READONLY_PASSWORD when the server asks
    // for one; later keywords override earlier ones in a libpq connection string.
    return location + timeout +
           QStringLiteral(" user=%1 password=%2")
               .arg(conninfoQuoted(readerRole()), conninfoQuoted(qEnvironmentVariable("QX_PG_READONLY_PASSWORD")));
}

[[noreturn]] void throwUnavailable(const QString& details)
{
    qCWarning(lcServerDb).noquote() << details;
    throw AppServerError(AppServerErrorKind::Unavailable, QString::fromUtf8(kDatabaseUnavailable));
}
