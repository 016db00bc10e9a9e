// Provider requests and method calls over the owner connection; free query text through the
// FreeQueryRunner. Each provider's statement is prepared once and re-bound per request.
#include "server/LocalAppServer.h"

#include "platform/rtl/Strings.h"
#include "server/FreeQueryRunner.h"
#include "server/Providers.h"
#include "server/QueryResults.h"
#include "server/Schema.h"
#include "server/ServerMethods.h"
#include "server/SessionStore.h"
#include "server/SqlText.h"

#include <QSqlError>
#include <QSqlQuery>
#include <unordered_map>

namespace {

struct PreparedProvider {
    QSqlQuery query;
    QVector<int> bindOrder;  // for each "?" of the statement, the index into ProviderDef::params (-1: the user)
};

}  // namespace

struct LocalAppServer::Private {
    DatabaseTarget target;
    std::unique_ptr<SqlConnection> owner;
    std::unique_ptr<Authenticator> auth;
    std::unique_ptr<SessionStore> sessionStore;  // on first use
    std::chrono::seconds sessionIdleLimit;
    FreeQueryRunner freeQueries;
    std::unordered_map<const ProviderDef*, PreparedProvider> prepared;

    Private(const DatabaseTarget& t, const LocalServerOptions& o)
        : target(t), sessionIdleLimit(o.sessionIdleLimit), freeQueries(t, o.freeQueryTimeLimit)
    {
    }

    // A session operation; a failed statement is reported like a provider's, after one new
    // connection when the old one was dropped.
    template <typename Operation>
    auto withSessions(Operation&& operation)
    {
        for (int attempt = 0;; ++attempt) {
            if (!sessionStore) sessionStore = std::make_unique<SessionStore>(*owner, sessionIdleLimit);
            try {
                return operation(*sessionStore);
            } catch (const QSqlError& error) {
                if (attempt == 0 && recoverConnection()) continue;
                databaseError(QStringLiteral("las sesiones"), error);
            }
        }
    }

    PreparedProvider& statement(const ProviderDef& def)
    {
        auto it = prepared.find(&def);
        if (it != prepared.end()) return it->second;
        const ParsedSql parsed = parseNamedParams(def.sql);
        PreparedProvider p{QSqlQuery(owner->db()), {}};
        p.query.setForwardOnly(true);
        for (const QString& name : parsed.paramNames) {
            int index = -1;
            for (int i = 0; i < def.params.size(); ++i)
                if (def.params[i].name.compare(name, Qt::CaseInsensitive) == 0) index = i;
            p.bindOrder.append(index);
        }
        if (!p.query.prepare(parsed.sql)) databaseError(def.name, p.query.lastError());
        return prepared.emplace(&def, std::move(p)).first->second;
    }

    [[noreturn]] void databaseError(const QString& what, const QSqlError& error)
    {
        const QString text = error.text();
        if (text.contains(QLatin1String("database is locked"), Qt::CaseInsensitive))
            throw AppServerError(AppServerErrorKind::Unavailable,
                                 QStringLiteral("La base de datos %1 está bloqueada (%2)").arg(target.describe(), what));
        throw AppServerError(AppServerErrorKind::Database, QStringLiteral("Error de la base de datos en %1: %2").arg(what, text));
    }

    // A failed statement on PostgreSQL may mean the server dropped the connection: when a
    // trivial query fails too, open the connection again (the prepared statements go with it).
    bool recoverConnection()
    {
        if (target.backend != Backend::PostgreSQL) return false;
        QSqlQuery probe(owner->db());
        if (probe.exec(QStringLiteral("SELECT 1"))) return false;
        prepared.clear();
        if (sessionStore) sessionStore->reset();
        owner->reopen();
        return true;
    }

    Packet runProvider(const ProviderDef& def, const QVector<ParamValue>& params, const UserInfo& user)
    {
        QVector<const ParamValue*> values(def.params.size(), nullptr);
        for (const ParamValue& p : params) {
            int index = -1;
            for (int i = 0; i < def.params.size(); ++i)
                if (def.params[i].name.compare(p.name, Qt::CaseInsensitive) == 0) index = i;
            if (index < 0)
                throw AppServerError(AppServerErrorKind::BadRequest,
                                     QStringLiteral("El proveedor %1 no tiene el parámetro %2").arg(def.name, p.name));
            values[index] = &p;
        }
        for (int i = 0; i < def.params.size(); ++i)
            if (!values[i])
                throw AppServerError(AppServerErrorKind::BadRequest,
                                     QStringLiteral("Falta el parámetro %1 del proveedor %2").arg(def.params[i].name, def.name));

        for (int attempt = 0;; ++attempt) {
            PreparedProvider& p = statement(def);
            for (int i = 0; i < p.bindOrder.size(); ++i) {
                const int index = p.bindOrder[i];
                QVariant v;
                if (index < 0) {
                    v = user.code;
                } else {
                    const ProviderParam& param = def.params[index];
                    v = bindValue(values[index]->value, param.kind, param.name);
                    if (param.kind == BindKind::Text && !v.isNull()) v = TrimRight(v.toString());
                }
                p.query.bindValue(i, v);
            }
            if (p.query.exec()) return {def.fields, readRows(p.query, def.fields)};
            const QSqlError error = p.query.lastError();
            p.query.finish();
            if (attempt == 0 && recoverConnection()) continue;
            databaseError(def.name, error);
        }
    }
};

LocalAppServer::LocalAppServer(const QString& database, LocalServerOptions options)
    : d_(std::make_unique<Private>(DatabaseTarget::parse(database), options))
{
    d_->owner = std::make_unique<SqlConnection>(d_->target, ConnectionRole::Owner, options.createIfMissing);
    if (options.migrate) schema::migrateIfOutdated(*d_->owner);
    d_->auth = std::make_unique<Authenticator>(*d_->owner);
}

LocalAppServer::~LocalAppServer() = default;

UserInfo LocalAppServer::authenticate(const Credentials& who)
{
    return d_->auth->verify(who);
}

QString LocalAppServer::openSession(const UserInfo& user)
{
    return d_->withSessions([&](SessionStore& s) { return s.open(user); });
}

std::optional<UserInfo> LocalAppServer::sessionUser(const QString& token)
{
    return d_->withSessions([&](SessionStore& s) { return s.find(token); });
}

void LocalAppServer::closeSession(const QString& token)
{
    d_->withSessions([&](SessionStore& s) { s.close(token); });
}

Packet LocalAppServer::records(const UserInfo& user, const QString& provider, const QString& commandText,
                               const QVector<ParamValue>& params)
{
    const ProviderDef* def = findProvider(provider);
    if (!def) throw AppServerError(AppServerErrorKind::NotFound, QStringLiteral("Proveedor desconocido en el servidor: %1").arg(provider));
    if (def->freeText) return d_->freeQueries.run(commandText, params);
    return d_->runProvider(*def, params, user);
}

Variant LocalAppServer::call(const UserInfo& user, const QString& method, QVector<Variant>& args)
{
    return callServerMethod(*d_->owner, user, method, args);
}

Packet LocalAppServer::getRecords(const Credentials& who, const QString& provider, const QString& commandText,
                                  const QVector<ParamValue>& params)
{
    return records(authenticate(who), provider, commandText, params);
}

Variant LocalAppServer::invoke(const Credentials& who, const QString& method, QVector<Variant>& args)
{
    return call(authenticate(who), method, args);
}
