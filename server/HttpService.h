// The application server over HTTP/1.1 + JSON (server/PROTOCOL.md), event-driven: a few I/O
// threads serve every connection (a connection costs a socket, not a thread), and the routes
// (HttpRoutes.h) that use the database run on a bounded pool of database workers, each with
// its own LocalAppServer (DbWorkerPool.h). Keep-alive, TCP_NODELAY, TLS when given a
// certificate and key, a deadline for each whole request, body and framing limits
// (HttpRequestReader.h), caps on connections in all and per client address, and login
// throttling (LoginThrottle.h). Used by qnmrprce-server and the server tests.
#pragma once

#include "server/LoginThrottle.h"
#include "server/ReadRuns.h"

#include <QString>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

struct HttpServiceOptions {
    QString database;           // see DatabaseTarget::parse
    QString host = QStringLiteral("127.0.0.1");
    int port = 8710;            // 0: any free port
    QString certFile, keyFile;  // both set: HTTPS
    // A request's deadline, from its first byte: its head and body must have arrived and a
    // database worker must have taken it by then. Writing an answer gets as long again.
    int timeoutSeconds = 30;
    int keepAliveSeconds = 5;   // how long an idle kept-alive connection stays open
    int threads = 2;            // I/O threads: they only move bytes and parse, so a few serve all
    // Database workers: requests that use the database run on these, each worker with its own
    // connections (two on PostgreSQL), so this bounds them; a request waits for a free one.
    int dbWorkers = 8;
    int maxConnections = 10000;          // open connections in all; more are closed at once
    int maxConnectionsPerAddress = 256;  // from one client address; 0: no cap
    // Load balancers in front: their connections are not capped per address, and a login's
    // address for throttling is the last of X-Forwarded-For they add (ClientAddress.h).
    std::vector<std::string> trustedProxies;
    size_t bodyLimit = size_t(64) << 20;
    // The memory all request bodies being read may hold at once; a request that would pass it
    // is answered 503 (a few large bodies at once cannot take the server's memory).
    size_t bodyBudget = size_t(128) << 20;
    int sessionIdleMinutes = 480;
    ReadRunLimits runLimits;  // read runs at once, per user, and their idle time
    LoginThrottle::Settings throttle;
};

class HttpService {
public:
    // Opens the database once (migrating it) so that a bad target fails here with its message.
    explicit HttpService(const HttpServiceOptions& options);
    ~HttpService();

    int bind();   // binds the listening socket; returns the port; raises AppServerError on failure
    void run();   // serves on the I/O threads (the calling one among them) until stop()
    void stop();  // from any thread

    struct Private;

private:
    std::unique_ptr<Private> d_;
};
