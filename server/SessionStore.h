// Sessions of the HTTP service: a login verifies the password once (argon2id) and gets a random
// token; later requests carry the token. Tokens live in memory only, expire after an idle time,
// and are forgotten when the server stops (the client then logs in again). Thread-safe.
#pragma once

#include "server/Authenticator.h"

#include <QHash>
#include <chrono>
#include <mutex>
#include <optional>

class SessionStore {
public:
    explicit SessionStore(std::chrono::seconds idleLimit, int maxSessions = 10000);

    QString open(const UserInfo& user);            // a new token (64 hex digits)
    std::optional<UserInfo> find(const QString& token);  // refreshes the idle clock
    void close(const QString& token);

private:
    struct Session {
        UserInfo user;
        std::chrono::steady_clock::time_point lastUse;
    };
    void evictLocked(std::chrono::steady_clock::time_point now);

    std::mutex mutex_;
    QHash<QString, Session> sessions_;
    std::chrono::seconds idleLimit_;
    int maxSessions_;
};
