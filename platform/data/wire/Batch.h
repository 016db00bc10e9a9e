// Batched reads: many provider reads and method calls sent as one request and answered in
// order from one read transaction, optionally inside a read run (a snapshot the server keeps
// open for a report run, so that every batch of the run reads the same committed data).
// Plain values shared by the client's read-ahead (platform/data), the application server
// (server/) and the wire format (WireJson.h).
#pragma once

#include "platform/data/wire/Packet.h"

#include <QString>
#include <QStringList>
#include <QVector>
#include <optional>

// One read of a batch: a provider open (name, command text, parameters) or a method call
// (name, arguments).
struct BatchItem {
    enum Kind { Records, Invoke };
    Kind kind = Records;
    QString name;
    QString commandText;         // Records: empty for the providers with their own query
    QVector<ParamValue> params;  // Records
    QVector<Variant> args;       // Invoke: as sent

    static BatchItem records(const QString& provider, const QVector<ParamValue>& params, const QString& commandText = {})
    {
        return {Records, provider, commandText, params, {}};
    }
    static BatchItem invoke(const QString& method, const QVector<Variant>& args) { return {Invoke, method, {}, {}, args}; }
};

// The answer to one item, in the order of the items. An item that failed carries the error
// that the same read on its own would have raised; the other items still answer.
struct BatchResult {
    Packet packet;          // Records
    Variant result;         // Invoke: the method's own result
    QVector<Variant> args;  // Invoke: every argument after the call
    struct Failure {
        int kind = 0;  // an AppServerErrorKind
        QString message;
    };
    std::optional<Failure> error;
};

// What beginning a read run gives: its id (sent with each batch of the run) and the methods
// whose answers the client may reuse within the run for the same arguments (they read nothing
// that the run's snapshot would change).
struct RunInfo {
    QString id;
    QStringList reusableMethods;
};
