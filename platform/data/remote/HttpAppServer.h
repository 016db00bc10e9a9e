// The application server seen through qnmrprce-server: each call is one blocking HTTP/1.1
// request on a kept-alive connection (no event loop runs while it waits). The first call logs
// in with the caller's credentials and keeps the session token; a token the server no longer
// knows (it restarted) is replaced by logging in again, once. Requests safe to repeat (records,
// batches, runs/begin, the methods a read run names as reusable) go again, twice at most, when
// the connection broke before their answer or a load balancer answered 502; the others never
// do. Failures become AppServerError:
// Unavailable (refused, unreachable, dropped), Timeout, or the server's own typed error.
// One instance serves one connection on one thread. Created by the "http"/"https" transports.
#pragma once

#include "platform/data/wire/Transport.h"

#include <memory>

class HttpAppServer : public AppServer {
public:
    // target.server is "host:port" (IPv6 as "[addr]:port"); raises AppServerError(BadRequest)
    // when it is not. Nothing is sent until the first call. For https the server's certificate
    // is verified against the system's authorities, or against the file named by QX_TLS_CA_FILE.
    explicit HttpAppServer(const ConnectionTarget& target);
    ~HttpAppServer() override;

    Packet getRecords(const Credentials& who, const QString& provider, const QString& commandText,
                      const QVector<ParamValue>& params) override;
    Variant invoke(const Credentials& who, const QString& method, QVector<Variant>& args) override;
    RunInfo beginRun(const Credentials& who) override;
    QVector<BatchResult> batch(const Credentials& who, const QString& runId, const QVector<BatchItem>& items) override;
    void endRun(const Credentials& who, const QString& runId) override;
    void cancelRun(const Credentials& who, const QString& runId) override;

private:
    struct Private;
    std::unique_ptr<Private> d_;
};
