// haproxy child process; see LoadBalancer.h. The configuration's path comes from the build
// (QX_HAPROXY_CFG).
#include "tests/perf/LoadBalancer.h"

#include <QElapsedTimer>
#include <QStandardPaths>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A loopback port nobody listens on now (the kernel's choice for a socket bound to port 0).
int freePort()
{
    // Binding to port 0 lets the kernel choose and getsockname reads the choice back; the result
    // stays 0 if either fails. The socket is closed because haproxy has to bind the port itself.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof addr;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) == 0)
        port = ntohs(addr.sin_port);
    ::close(fd);
    return port;
}

// True when a GET /v1/health on 127.0.0.1:port answers 200.
bool healthy(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(uint16_t(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = false;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        const char request[] = "GET /v1/health HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
        // Zero-filled and read one byte short of its size, so the text always ends in a NUL for
        // QByteArray.
        char answer[64] = {};
        // "HTTP/1.1 200" is 12 characters, so a longer read is sure to hold the whole status. The
        // -1 on the request keeps its NUL off the wire.
        if (::write(fd, request, sizeof request - 1) > 0 && ::read(fd, answer, sizeof answer - 1) > 12)
            ok = QByteArray(answer).startsWith("HTTP/1.1 200");
    }
    ::close(fd);
    return ok;
}

}  // namespace

bool LoadBalancer::available() { return !QStandardPaths::findExecutable(QStringLiteral("haproxy")).isEmpty(); }

LoadBalancer::LoadBalancer(const QStringList& servers) : servers_(servers) {}

LoadBalancer::~LoadBalancer()
{
    // A process that never started or has already ended needs no signal.
    if (process_.state() == QProcess::NotRunning) return;
    process_.terminate();
    // Termination gets ten seconds before the kill; the wait after it collects the process in
    // either case.
    if (!process_.waitForFinished(10000)) process_.kill();
    process_.waitForFinished(10000);
}

void LoadBalancer::start()
{
    // Must come first: address() is built from port_, and haproxy's environment needs it.
    port_ = freePort();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QX_LB_LISTEN"), address());
    // Variables count from 1, so servers_[0] becomes QX_SERVER_1, in step with the s1 that
    // waitUntilOut looks for.
    for (int i = 0; i < servers_.size(); ++i) env.insert(QStringLiteral("QX_SERVER_%1").arg(i + 1), servers_[i]);
    process_.setProcessEnvironment(env);
    process_.setProcessChannelMode(QProcess::MergedChannels);
    process_.start(QStringLiteral("haproxy"), {QStringLiteral("-f"), QStringLiteral(QX_HAPROXY_CFG)});
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 10000 && process_.state() != QProcess::NotRunning) {
        if (healthy(port_)) return;
        // Doubles as the pause between probes: it lasts 50 ms, but returns early when haproxy
        // exits, which ends the loop and raises its output.
        process_.waitForFinished(50);
    }
    throw std::runtime_error(("haproxy did not start: " + output()).toStdString());
}

QString LoadBalancer::output()
{
    // readAll empties the process's buffer, so the text is gathered in output_ and later calls
    // still see earlier lines.
    output_ += QString::fromUtf8(process_.readAll());
    return output_;
}

// Searches everything haproxy has written so far, so an instance reported down before the call
// counts at once. Index 1 looks for "/s2 is DOWN".
bool LoadBalancer::waitUntilOut(int index, int timeoutMs)
{
    // haproxy's own line for it, "Server <backend>/s<n> is DOWN, reason: ...".
    const QString down = QStringLiteral("/s%1 is DOWN").arg(index + 1);
    QElapsedTimer timer;
    timer.start();
    while (!output().contains(down)) {
        if (timer.elapsed() >= timeoutMs || process_.state() == QProcess::NotRunning) return false;
        process_.waitForReadyRead(100);
    }
    return true;
}
