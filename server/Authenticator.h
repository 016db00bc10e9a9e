// Users and passwords: argon2id hashes (libsodium) in sg_usuar, which free query text cannot
// read. Verifying a password costs tens of milliseconds and 64 MiB by design, so only as many
// checks run at once as fit their share of the memory budget (PasswordCheckGate), and each Authenticator keeps the credentials it has verified as a keyed
// hash (a key of its own, random, in memory only) and answers a repeated request in about a
// microsecond; after kRecheck it verifies against the table again, so a changed password or a
// removed user takes effect in a running server. Used by LocalAppServer and the HTTP service;
// setUser by the demo builder and the server's --add-user.
#pragma once

#include "platform/data/wire/Packet.h"
#include "server/DatabaseTarget.h"

#include <QByteArray>
#include <QHash>
#include <chrono>

struct UserInfo {
    QString code;  // as stored
    QString type;  // tip_usua
};

class Authenticator {
public:
    static constexpr std::chrono::minutes kRecheck{5};

    explicit Authenticator(SqlConnection& connection);

    // The user behind these credentials; raises AppServerError(Unauthorized) with "Usuario o
    // contraseña no válidos" for an unknown user or a wrong password (no hint which), and
    // SqlConnection::fail's error for a failed lookup (it may be repeated on a new connection).
    UserInfo verify(const Credentials& who);

private:
    QByteArray digest(const Credentials& who) const;

    SqlConnection& connection_;
    QByteArray key_;
    struct Verified {
        QByteArray digest;  // keyed hash of user and password
        UserInfo info;
        std::chrono::steady_clock::time_point at;
    };
    QHash<QString, Verified> verified_;  // by user
};

// Stores a user with a fresh argon2id hash of the password (replacing an earlier one).
void setUser(SqlConnection& connection, const QString& user, const QString& password, const QString& type);

// Raises Unauthorized: the one message for every failed login.
[[noreturn]] void rejectCredentials();
