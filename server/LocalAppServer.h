// The application server in-process: every provider and method over a QtSql database (a SQLite
// file or PostgreSQL), each request authenticated, batches and read runs. One instance owns its
// own connections and must stay on the thread that created it; the HTTP service keeps one per
// worker thread, all sharing one set of read runs. Created by the "embedded" transport
// (EmbeddedTransport.h), by qnmrprce-server and by tests.
#pragma once

#include "platform/data/wire/AppServer.h"
#include "server/Authenticator.h"
#include "server/DatabaseTarget.h"
#include "server/FreeQueryRunner.h"
#include "server/ReadRuns.h"

#include <chrono>
#include <memory>
#include <optional>

struct LocalServerOptions {
    bool migrate = true;           // create or update the schema when it is not current
    bool createIfMissing = false;  // SQLite: create the file (otherwise a missing file is Unavailable)
    FreeQueryOptions freeQueries = {};  // time limit and answer caps of free query text
    std::chrono::seconds sessionIdleLimit{8 * 3600};     // a session unused this long ends
    std::shared_ptr<ReadRuns> runs = nullptr;  // shared read runs; none: the instance keeps its own
};

class LocalAppServer : public AppServer {
public:
    // database: see DatabaseTarget::parse. Raises AppServerError(Unavailable) when it cannot open.
    explicit LocalAppServer(const QString& database, LocalServerOptions options = {});
    ~LocalAppServer() override;

    Packet getRecords(const Credentials& who, const QString& provider, const QString& commandText,
                      const QVector<ParamValue>& params) override;
    Variant invoke(const Credentials& who, const QString& method, QVector<Variant>& args) override;
    RunInfo beginRun(const Credentials& who) override;
    QVector<BatchResult> batch(const Credentials& who, const QString& runId, const QVector<BatchItem>& items) override;
    void endRun(const Credentials& who, const QString& runId) override;
    void cancelRun(const Credentials& who, const QString& runId) override;

    // The same for a caller that has verified the user already (the HTTP service's sessions).
    UserInfo authenticate(const Credentials& who);
    Packet records(const UserInfo& user, const QString& provider, const QString& commandText,
                   const QVector<ParamValue>& params);
    Variant call(const UserInfo& user, const QString& method, QVector<Variant>& args);
    // A batch outside a run reads in a read transaction of its own on this instance's connection.
    QVector<BatchResult> readBatch(const UserInfo& user, const QString& runId, const QVector<BatchItem>& items);
    ReadRuns& runs();

    // Sessions of the HTTP service, in the database (SessionStore): every server on the same
    // database knows them. sessionUser is empty for an unknown, expired or closed session.
    QString openSession(const UserInfo& user);
    std::optional<UserInfo> sessionUser(const QString& token);
    void closeSession(const QString& token);

private:
    struct Private;
    std::unique_ptr<Private> d_;
};
