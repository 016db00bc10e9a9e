// The application server as the client sees it: named providers that return packets and
// late-bound methods whose by-reference arguments come back changed. Implemented in-process
// (server/, over SQLite or PostgreSQL) and over HTTP (platform/data/remote). Every call blocks
// until answered; failures raise AppServerError with a message fit for the user.
#pragma once

#include "platform/data/wire/Batch.h"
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

    // Read runs and batches. A run holds one read snapshot on the server until endRun (or until
    // the server ends it after a while without use); beginRun raises NotFound where the server
    // has no runs. batch answers every item in order from one read transaction: the run's when
    // runId is not empty, else one of its own. cancelRun may be called from another thread
    // while a batch of that run is in flight: the server stops its statement and the batch
    // fails; the run is over. The defaults (for servers without runs) answer a batch item by
    // item through getRecords and invoke, each read on its own.
    virtual RunInfo beginRun(const Credentials& who);
    virtual QVector<BatchResult> batch(const Credentials& who, const QString& runId, const QVector<BatchItem>& items);
    virtual void endRun(const Credentials& who, const QString& runId);
    virtual void cancelRun(const Credentials& who, const QString& runId);
};
