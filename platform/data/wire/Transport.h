// Choosing how a connection reaches its application server. Transports register by protocol
// name ("embedded", "http", "https"); the connection asks for one with its target. The HTTP
// client registers itself; whoever links the in-process server registers "embedded".
#pragma once

#include "platform/data/wire/AppServer.h"

#include <functional>
#include <memory>

struct ConnectionTarget {
    QString protocol;  // "embedded", "http", "https"
    QString server;    // embedded: path of the SQLite file or a PostgreSQL connection string; http(s): host:port
    QString alias;     // the database alias the host passed
    int timeoutMs = 30000;  // how long a remote call may take before it fails with Timeout
};

using TransportFactory = std::function<std::unique_ptr<AppServer>(const ConnectionTarget&)>;

void registerTransport(const QString& protocol, TransportFactory factory);
// Raises AppServerError (Unavailable) naming the protocol when none is registered for it.
std::unique_ptr<AppServer> openTransport(const ConnectionTarget& target);
