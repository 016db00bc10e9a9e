// The application server over HTTP/1.1 + JSON (server/PROTOCOL.md): login, provider requests
// and method calls, on cpp-httplib with keep-alive, TCP_NODELAY and TLS when given a certificate
// and key. Each worker thread serves with a LocalAppServer of its own. Used by qnmrprce-server.
#pragma once

#include <QString>
#include <memory>

struct HttpServiceOptions {
    QString database;           // see DatabaseTarget::parse
    QString host = QStringLiteral("127.0.0.1");
    int port = 8710;            // 0: any free port
    QString certFile, keyFile;  // both set: HTTPS
    int timeoutSeconds = 30;    // socket read and write
    // How long an idle kept-alive connection stays open. A worker thread waits that long on an
    // idle connection, so it also bounds how long stop() takes.
    int keepAliveSeconds = 5;
    // Worker threads. A kept-alive connection holds its worker while it stays open, so this is
    // how many clients are served at once; each worker opens its own database connections on
    // its first request (on PostgreSQL mind max_connections).
    int threads = 128;
    int sessionIdleMinutes = 480;
};

class HttpService {
public:
    // Opens the database once (migrating it) so that a bad target fails here with its message.
    explicit HttpService(const HttpServiceOptions& options);
    ~HttpService();

    int bind();   // binds the listening socket; returns the port; raises AppServerError on failure
    void run();   // serves until stop()
    void stop();  // from any thread

private:
    struct Private;
    std::unique_ptr<Private> d_;
};
