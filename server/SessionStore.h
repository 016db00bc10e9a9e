// Sessions of the HTTP service, kept in the database (table qx_session) so that every server
// on the same database honours them: a login gets a random 256-bit token (64 hexadecimal
// digits); the table holds only its SHA-256, the user and the time of last use. A session ends
// at logout (the row is deleted, so on every server at once) or after idleLimit without use; a
// server's restart ends none. The last use is written at most once per kTouchEvery, so a
// lookup is one indexed SELECT and writes nothing most of the time.
// A failed statement raises AppServerError (SqlConnection::fail: Unavailable when the database
// is lost or locked, Database otherwise); every operation may be repeated, so LocalAppServer
// runs each as SqlConnection::repeatable. The statements are the connection's, prepared once.
// One store works on one connection (a worker's owner connection) and stays on its thread.
// Used by LocalAppServer, which the HTTP service keeps one of per worker thread.
#pragma once

#include "server/Authenticator.h"
#include "server/DatabaseTarget.h"

#include <chrono>
#include <functional>
#include <limits>
#include <optional>

class SessionStore {
public:
    using Clock = std::function<qint64()>;  // seconds since 1970 (injected by tests)
    static constexpr std::chrono::seconds kTouchEvery{60};
    static constexpr std::chrono::seconds kPruneEvery{600};  // expired sessions are deleted this often at most

    SessionStore(SqlConnection& connection, std::chrono::seconds idleLimit, Clock clock = {});

    // A new session of user; returns its token. Also deletes the sessions that have expired,
    // at the first login and then every kPruneEvery.
    QString open(const UserInfo& user);
    // The session's user (its type as sg_usuar holds it now), or nothing for an unknown,
    // expired or malformed token, or a user who no longer exists. Refreshes the idle clock.
    std::optional<UserInfo> find(const QString& token);
    void close(const QString& token);

private:
    qint64 now() const;
    QSqlQuery& prepared(const char* sql);
    void exec(QSqlQuery& query);

    SqlConnection& connection_;
    qint64 idleLimit_;
    Clock clock_;
    qint64 lastPrune_ = std::numeric_limits<qint64>::min() / 2;
};
