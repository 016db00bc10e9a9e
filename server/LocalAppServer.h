// The application server in-process: every provider and method over a QtSql database (a SQLite
// file or PostgreSQL), each request authenticated. One instance owns its own connections and
// must stay on the thread that created it; the HTTP service keeps one per worker thread.
// Created by the "embedded" transport (EmbeddedTransport.h), by qnmrprce-server and by tests.
#pragma once

#include "platform/data/wire/AppServer.h"
#include "server/Authenticator.h"
#include "server/DatabaseTarget.h"

#include <chrono>
#include <memory>
#include <optional>

struct LocalServerOptions {
    bool migrate = true;           // create or update the schema when it is not current
    bool createIfMissing = false;  // SQLite: create the file (otherwise a missing file is Unavailable)
    std::chrono::milliseconds freeQueryTimeLimit{30000};  // a longer free query is cancelled (Timeout)
    std::chrono::seconds sessionIdleLimit{8 * 3600};     // a session unused this long ends
};

class LocalAppServer : public AppServer {
public:
    // database: see DatabaseTarget::parse. Raises AppServerError(Unavailable) when it cannot open.
    explicit LocalAppServer(const QString& database, LocalServerOptions options = {});
    ~LocalAppServer() override;

    Packet getRecords(const Credentials& who, const QString& provider, const QString& commandText,
                      const QVector<ParamValue>& params) override;
    Variant invoke(const Credentials& who, const QString& method, QVector<Variant>& args) override;

    // The same for a caller that has verified the user already (the HTTP service's sessions).
    UserInfo authenticate(const Credentials& who);
    Packet records(const UserInfo& user, const QString& provider, const QString& commandText,
                   const QVector<ParamValue>& params);
    Variant call(const UserInfo& user, const QString& method, QVector<Variant>& args);

    // Sessions of the HTTP service, in the database (SessionStore): every server on the same
    // database knows them. sessionUser is empty for an unknown, expired or closed session.
    QString openSession(const UserInfo& user);
    std::optional<UserInfo> sessionUser(const QString& token);
    void closeSession(const QString& token);

private:
    struct Private;
    std::unique_ptr<Private> d_;
};
