// Provider requests, method calls and batches over the owner connection; free query text
// through the FreeQueryRunner; read runs through ReadRuns.
#include "server/LocalAppServer.h"

#include "server/BatchReader.h"
#include "server/FreeQueryRunner.h"
#include "server/ProviderRunner.h"
#include "server/Providers.h"
#include "server/Schema.h"
#include "server/ServerMethods.h"
#include "server/SessionStore.h"

#include <mutex>

// Every operation on the owner connection runs as SqlConnection::repeatable: a connection the
// database dropped is opened again (its prepared statements first released) and the operation
// repeated once, so the first request after a restart of the database is answered; while the
// database cannot be reached, requests get Unavailable ("La base de datos no está disponible").
struct LocalAppServer::Private {
    DatabaseTarget target;
    std::unique_ptr<SqlConnection> owner;
    std::unique_ptr<Authenticator> auth;
    std::unique_ptr<SessionStore> sessionStore;  // on first use
    std::chrono::seconds sessionIdleLimit;
    std::unique_ptr<ProviderRunner> providers;    // single requests: repeated on a new connection
    std::unique_ptr<ProviderRunner> batchReads;   // inside a batch's transaction: never reconnects
    FreeQueryRunner freeQueries;
    std::shared_ptr<ReadRuns> runs;
    std::mutex authMutex;  // cancelRun may come from another thread while a batch waits

    Private(const DatabaseTarget& t, const LocalServerOptions& o)
        : target(t), sessionIdleLimit(o.sessionIdleLimit), freeQueries(t, o.freeQueries)
    {
    }

    template <typename Operation>
    auto withSessions(Operation&& operation)
    {
        return owner->repeatable([&] {
            if (!sessionStore) sessionStore = std::make_unique<SessionStore>(*owner, sessionIdleLimit);
            return operation(*sessionStore);
        });
    }

    // A batch outside a run, in a read transaction of its own. Its items' failures are in their
    // answers; a connection lost under it fails the whole batch, so that it is read again from
    // the start on a new connection (it only reads).
    QVector<BatchResult> readBatch(const UserInfo& user, const QVector<BatchItem>& items)
    {
        return owner->repeatable([&] {
            ReadTransaction snapshot(*owner);
            QVector<BatchResult> results = ::readBatch(*owner, *batchReads, user, items);
            if (owner->lost())
                throwUnavailable(QStringLiteral("Se perdió la conexión con %1 durante un lote").arg(target.describe()));
            return results;
        });
    }
};

LocalAppServer::LocalAppServer(const QString& database, LocalServerOptions options)
    : d_(std::make_unique<Private>(DatabaseTarget::parse(database), options))
{
    d_->owner = std::make_unique<SqlConnection>(d_->target, ConnectionRole::Owner, options.createIfMissing);
    if (options.migrate) schema::migrateIfOutdated(*d_->owner);
    d_->auth = std::make_unique<Authenticator>(*d_->owner);
    d_->providers = std::make_unique<ProviderRunner>(*d_->owner, true);
    d_->batchReads = std::make_unique<ProviderRunner>(*d_->owner, false);
    d_->runs = options.runs ? options.runs : std::make_shared<ReadRuns>(d_->target);
}

// Defaulted here and not in the header, because unique_ptr needs the complete Private to delete
// it.
LocalAppServer::~LocalAppServer() = default;

UserInfo LocalAppServer::authenticate(const Credentials& who)
{
    std::lock_guard lock(d_->authMutex);
    return d_->owner->repeatable([&] { return d_->auth->verify(who); });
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

ReadRuns& LocalAppServer::runs() { return *d_->runs; }

Packet LocalAppServer::records(const UserInfo& user, const QString& provider, const QString& commandText,
                               const QVector<ParamValue>& params)
{
    const ProviderDef* def = findProvider(provider);
    if (!def) throw AppServerError(AppServerErrorKind::NotFound, QStringLiteral("Proveedor desconocido en el servidor: %1").arg(provider));
    // Only a free text provider uses commandText; for the others it is ignored and the definition
    // found by name decides what runs.
    if (def->freeText) return d_->freeQueries.run(commandText, params);
    return d_->providers->run(*def, params, user);
}

Variant LocalAppServer::call(const UserInfo& user, const QString& method, QVector<Variant>& args)
{
    return d_->owner->repeatable([&] { return callServerMethod(*d_->owner, user, method, args); });
}

QVector<BatchResult> LocalAppServer::readBatch(const UserInfo& user, const QString& runId, const QVector<BatchItem>& items)
{
    if (!runId.isEmpty()) return d_->runs->batch(runId, user, items);
    return d_->readBatch(user, items);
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

RunInfo LocalAppServer::beginRun(const Credentials& who)
{
    return d_->runs->begin(authenticate(who));
}

QVector<BatchResult> LocalAppServer::batch(const Credentials& who, const QString& runId, const QVector<BatchItem>& items)
{
    return readBatch(authenticate(who), runId, items);
}

void LocalAppServer::endRun(const Credentials& who, const QString& runId)
{
    // The user is verified before the run is looked at, and is passed along with the id.
    d_->runs->end(runId, authenticate(who));
}

void LocalAppServer::cancelRun(const Credentials& who, const QString& runId)
{
    d_->runs->cancel(runId, authenticate(who));
}
