// One kept-alive HTTP/1.1 connection of the client to qnmrprce-server, plain or TLS, on
// Boost.Beast: blocking POSTs, each bounded by the timeout (connect, handshake, write and read
// alike), TCP_NODELAY. It connects on first use and again when the server has closed the
// kept-alive connection in between (it closes idle ones after a few seconds). For TLS the
// certificate and the host name are verified against the system's authorities, or the PEM file
// named by QX_TLS_CA_FILE. Used by HttpAppServer; one instance, one thread.
#pragma once

#include <QByteArray>
#include <chrono>
#include <memory>
#include <string>

class HttpConnection {
public:
    // What failed, in the user's words, and whether it was the timeout.
    struct Failure {
        bool timedOut;
        const char* what;
        // No connection could be made, or it closed before any of the answer came (the server
        // died or restarted under the request): a request safe to repeat may go again.
        bool beforeAnswer = false;
    };

    struct Answer {
        int status;
        QByteArray body;
    };

    HttpConnection(std::string host, int port, bool tls, std::chrono::milliseconds timeout);
    ~HttpConnection();

    // Raises Failure when no answer came.
    Answer post(const char* path, const QByteArray& body, const std::string& authorization);

private:
    struct Private;
    std::unique_ptr<Private> d_;
};
