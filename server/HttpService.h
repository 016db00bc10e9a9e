// The application server over HTTP/1.1 + JSON (server/PROTOCOL.md), event-driven: a few I/O
// threads serve every connection (a connection costs a socket, not a thread), and the routes
// (HttpRoutes.h) that use the database run on a bounded pool of database workers, each with
// its own LocalAppServer (DbWorkerPool.h). Keep-alive, TCP_NODELAY, TLS when given a
// certificate and key, a deadline for each whole request, body and framing limits
// (HttpRequestReader.h), caps on connections in all and per client address, login throttling
// (LoginThrottle.h), request bodies charged to the server's memory budget (AnswerBudget.h),
// and a shutdown that lets running requests finish. Used by qnmrprce-server and the server tests.
#pragma once

#include "server/LoginThrottle.h"
#include "server/ReadRuns.h"

#include <QString>
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

struct HttpServiceOptions {
    QString database;           // see DatabaseTarget::parse
    QString host = QStringLiteral("127.0.0.1");
    int port = 8710;            // 0: any free port
    QString certFile, keyFile;  // both set: HTTPS
    // A request's deadline, from its first byte: its head and body must have arrived, a
    // database worker must have taken it (503 otherwise) and its work must be done (504) by
    // then. Writing an answer gets as long again.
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
    // The memory all request bodies being read may hold at once, within the server's memory
    // budget (QX_SERVER_MEMORY_MB), which bodies share with answers; a request that would pass
    // either is answered 503 (a few large bodies at once cannot take the server's memory).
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

    int bind();  // binds the listening socket; returns the port; raises AppServerError on failure
    // Serves on the I/O threads (the calling one among them) until stop() or the end of a
    // shutdown. False when a shutdown gave up on requests that did not stop: their workers
    // still run, and destroying the service would wait for them.
    bool run();
    void stop();  // at once, from any thread (running requests are waited for by the destructor)
    // From any thread: closes the listener, answers further requests 503 ("se está deteniendo")
    // and closes idle connections; running requests get the grace time to finish, then are
    // stopped (RequestControl::Stop::ShuttingDown) and a few seconds more to go. run() returns
    // when the last connection has gone. The read runs end when the service is destroyed.
    void shutdown(std::chrono::milliseconds grace);

    struct Private;

private:
    std::unique_ptr<Private> d_;
};
