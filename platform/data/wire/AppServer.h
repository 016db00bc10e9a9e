// The application server as the client sees it: named providers that return packets and
// late-bound methods whose by-reference arguments come back changed. Implemented in-process
// (server/, over SQLite or PostgreSQL) and over HTTP (platform/data/remote). Every call blocks
// until answered; failures raise AppServerError with a message fit for the user.
#pragma once

#include "platform/data/wire/Packet.h"
#include "platform/rtl/Exception.h"

#include <QString>
#include <QVector>

// What went wrong, so callers and the wire format can tell failures apart.
enum class AppServerErrorKind {
    BadRequest,     // malformed request, unknown parameter, refused free query
    Unauthorized,   // unknown user or wrong password
    NotFound,       // unknown provider or method
    Unavailable,    // server not reachable, stopped, or its database gone or locked
    Timeout,        // no answer within the configured time
    Database,       // the database reported an error
    Internal,
};

class AppServerError : public Exception {
public:
    AppServerError(AppServerErrorKind kind, QString message) : Exception(std::move(message)), kind(kind) {}
    const AppServerErrorKind kind;
};

class AppServer {
public:
    virtual ~AppServer() = default;

    // Runs a provider: its own query, or (for the free-query providers) commandText.
    virtual Packet getRecords(const Credentials& who, const QString& provider, const QString& commandText,
                              const QVector<ParamValue>& params) = 0;

    // Calls a method by name with positional arguments; arguments the method passes by
    // reference come back changed in args. Returns the method's own result (empty if none).
    virtual Variant invoke(const Credentials& who, const QString& method, QVector<Variant>& args) = 0;
};
