// haproxy as a child process with the repository's configuration (server/deploy/haproxy.cfg)
// in front of three server addresses, on a free loopback port: for the cluster test and the
// load benchmark. Ends the process when destroyed.
#pragma once

#include <QProcess>
#include <QStringList>

class LoadBalancer {
public:
    static bool available();  // haproxy is installed

    explicit LoadBalancer(const QStringList& servers);  // three "host:port"
    ~LoadBalancer();

    // Starts haproxy and waits until it answers GET /v1/health; raises std::runtime_error with
    // haproxy's own output when it does not.
    void start();
    QString address() const { return QStringLiteral("127.0.0.1:%1").arg(port_); }
    QString output();  // what haproxy wrote so far (instances going down and up)
    // Waits until haproxy has taken the instance of index (0 to 2, as given) out of the
    // balancing after failed health checks; false when it has not within timeoutMs.
    bool waitUntilOut(int index, int timeoutMs);

private:
    QStringList servers_;
    QProcess process_;
    int port_ = 0;
    QString output_;
};
