// HTTP client of qnmrprce-server: requests on one kept-alive connection (HttpConnection, on
// Boost.Beast, with TCP_NODELAY: without it a kept-alive request waits ~40 ms on Nagle's
// algorithm), JSON bodies from wire/WireJson, the server's errors and sessions.
#include "platform/data/remote/HttpAppServer.h"

#include "platform/data/remote/HttpConnection.h"
#include "platform/data/wire/WireJson.h"

#include <chrono>
#include <thread>

namespace {

struct HostPort {
    std::string host;
    int port = 0;
};

// Splits at the last colon, so a bracketed IPv6 address keeps its own colons: "[::1]:8080" gives
// host "::1" and port 8080. Raises BadRequest for a missing or non-numeric port, one outside 1 to
// 65535, an empty host, or a "/" such as a pasted URL has.
HostPort parseHostPort(const QString& text)
{
    const QString t = text.trimmed();
    const int colon = int(t.lastIndexOf(QLatin1Char(':')));
    bool ok = false;
    // With no colon, or one in first place, ok stays false and the check below rejects the text.
    const int port = colon > 0 ? t.mid(colon + 1).toInt(&ok) : 0;
    QString host = colon > 0 ? t.left(colon) : QString();
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']'))) host = host.mid(1, host.size() - 2);
    if (!ok || port <= 0 || port > 65535 || host.isEmpty() || host.contains(QLatin1Char('/')))
        throw AppServerError(AppServerErrorKind::BadRequest,
                             QStringLiteral("El servidor de aplicaciones debe indicarse como host:puerto, no \"%1\"").arg(t));
    return {host.toStdString(), port};
}

// A token the server no longer knows: log in again and repeat the request once.
struct SessionExpired {};

// Repeats of a request safe to repeat whose connection broke before the answer, and the pause
// before the first (the second waits twice as long): time for a load balancer to send it to
// another instance, or for a restarted server to listen again.
constexpr int kRepeats = 2;
constexpr std::chrono::milliseconds kRepeatPause{150};

}  // namespace

struct HttpAppServer::Private {
    QString address;  // "host:port" as given, for messages
    std::chrono::milliseconds timeout;
    std::unique_ptr<HttpConnection> connection;
    std::string token;
    QString tokenUser, tokenPassword;  // the credentials the token was issued for
    QStringList reusable;  // the methods a server's read run named as depending only on their arguments

    // Timeout and Unavailable are the two kinds on which TRemoteConnection drops its server, so
    // after either one the next use starts with a new connection and no token. The wait is worded
    // in seconds: 2500 ms reads "2.5 s".
    [[noreturn]] void transportFailure(const HttpConnection::Failure& failure)
    {
        const QString what = failure.timedOut ? QStringLiteral("no respondió en %1 s").arg(timeout.count() / 1000.0)
                                              : QString::fromUtf8(failure.what);
        throw AppServerError(failure.timedOut ? AppServerErrorKind::Timeout : AppServerErrorKind::Unavailable,
                             QStringLiteral("Servidor de aplicaciones %1: %2").arg(address, what));
    }

    // Reads an answer with read; an answer that is not of the protocol means whatever answered
    // is not a qnmrprce-server (or not one that speaks this version).
    template <typename Read>
    auto decode(const QByteArray& body, Read&& read)
    {
        try {
            return read(body);
        } catch (const AppServerError& e) {
            // BadRequest raised while reading is about the answer, not about what the caller sent,
            // so it is reported as Unavailable; other kinds pass unchanged.
            if (e.kind != AppServerErrorKind::BadRequest) throw;
            throw AppServerError(AppServerErrorKind::Unavailable,
                                 QStringLiteral("Servidor de aplicaciones %1: respuesta que no es del protocolo (%2)").arg(address, e.Message));
        }
    }

    // Sends one request and returns the body of a 200 answer; raises the server's typed error.
    // A request safe to repeat goes again, twice at most after a short pause, when its
    // connection could not be made or closed before the answer, or a load balancer answered
    // that the instance behind it went away (502): another instance, or the same one restarted,
    // answers it. Others are never repeated.
    QByteArray post(const char* path, const QByteArray& bytes, bool withToken, bool safeToRepeat = false)
    {
        HttpConnection::Answer res;
        for (int attempt = 0;; ++attempt) {
            const bool last = !safeToRepeat || attempt == kRepeats;
            try {
                res = connection->post(path, bytes, withToken ? "Bearer " + token : std::string());
            } catch (const HttpConnection::Failure& failure) {
                if (last || !failure.beforeAnswer) transportFailure(failure);
                std::this_thread::sleep_for(kRepeatPause * (attempt + 1));
                continue;
            }
            if (res.status != 502 || last) break;
            std::this_thread::sleep_for(kRepeatPause * (attempt + 1));
        }
        QByteArray& body = res.body;
        if (res.status == 200) return body;
        const QJsonObject error = decode(body, [](const QByteArray& b) { return wire::parseObject(b); })
                                      .value(QLatin1String("error"))
                                      .toObject();
        const QString kindName = error.value(QLatin1String("kind")).toString();
        if (kindName == QLatin1String("SessionExpired")) throw SessionExpired();
        const QString message = error.value(QLatin1String("message")).toString();
        throw AppServerError(wire::errorKindFromName(kindName).value_or(AppServerErrorKind::Internal),
                             message.isEmpty() ? QStringLiteral("Servidor de aplicaciones %1: respuesta HTTP %2").arg(address).arg(res.status)
                                               : message);
    }

    void login(const Credentials& who)
    {
        // Cleared first, so a login that fails leaves no token and the next call logs in again.
        token.clear();
        const QByteArray answer =
            post("/v1/login", wire::serialize({{QStringLiteral("user"), who.user}, {QStringLiteral("password"), who.password}}), false);
        token = decode(answer, [](const QByteArray& b) { return wire::requireString(wire::parseObject(b), "session"); }).toStdString();
        // Recorded only once the token has been read, so these always describe the token held.
        tokenUser = who.user;
        tokenPassword = who.password;
    }

    QByteArray call(const Credentials& who, const char* path, const QByteArray& body, bool safeToRepeat = false)
    {
        if (token.empty() || tokenUser != who.user || tokenPassword != who.password) login(who);
        try {
            return post(path, body, true, safeToRepeat);
        } catch (const SessionExpired&) {
        }
        login(who);
        try {
            return post(path, body, true, safeToRepeat);
        } catch (const SessionExpired&) {
            throw AppServerError(AppServerErrorKind::Unauthorized,
                                 QStringLiteral("Servidor de aplicaciones %1: la sesión fue rechazada").arg(address));
        }
    }
};

HttpAppServer::HttpAppServer(const ConnectionTarget& target) : d_(std::make_unique<Private>())
{
    const HostPort hp = parseHostPort(target.server);
    d_->address = target.server.trimmed();
    // Waits shorter than 100 ms, zero and negative ones included, are raised to 100 ms.
    d_->timeout = std::chrono::milliseconds(std::max(target.timeoutMs, 100));
    // Any protocol other than "https", in any letter case, connects without TLS.
    const bool tls = target.protocol.compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    d_->connection = std::make_unique<HttpConnection>(hp.host, hp.port, tls, d_->timeout);
}

// Defined here because Private must be a complete type where it is destroyed.
HttpAppServer::~HttpAppServer() = default;

Packet HttpAppServer::getRecords(const Credentials& who, const QString& provider, const QString& commandText,
                                 const QVector<ParamValue>& params)
{
    const QByteArray answer = d_->call(who, "/v1/records", wire::recordsRequest(provider, commandText, params), true);
    return d_->decode(answer, [](const QByteArray& b) { return wire::readRecordsAnswer(b); });
}

Variant HttpAppServer::invoke(const Credentials& who, const QString& method, QVector<Variant>& args)
{
    const QByteArray bytes = d_->call(who, "/v1/invoke", wire::invokeRequest(method, args), d_->reusable.contains(method));
    wire::InvokeAnswer answer = d_->decode(bytes, [](const QByteArray& b) { return wire::readInvokeAnswer(b); });
    if (answer.args.size() != args.size())
        throw AppServerError(AppServerErrorKind::Internal,
                             QStringLiteral("Servidor de aplicaciones %1: %2 devolvió %3 argumentos de %4")
                                 .arg(d_->address, method).arg(answer.args.size()).arg(args.size()));
    if (!answer.changed) {
        args = std::move(answer.args);
        return answer.result;
    }
    for (int position : *answer.changed) args[position] = std::move(answer.args[position]);
    return answer.result;
}

RunInfo HttpAppServer::beginRun(const Credentials& who)
{
    const QByteArray answer = d_->call(who, "/v1/runs/begin", QByteArray("{}"), true);
    RunInfo run = d_->decode(answer, [](const QByteArray& b) { return wire::readRunAnswer(b); });
    d_->reusable = run.reusableMethods;
    return run;
}

QVector<BatchResult> HttpAppServer::batch(const Credentials& who, const QString& runId, const QVector<BatchItem>& items)
{
    const QByteArray answer = d_->call(who, "/v1/batch", wire::batchRequest(runId, items), true);
    return d_->decode(answer, [&](const QByteArray& b) { return wire::readBatchAnswer(b, items); });
}

void HttpAppServer::endRun(const Credentials& who, const QString& runId)
{
    // The answer's body is ignored: a 200 status is enough, and anything else raises.
    d_->call(who, "/v1/runs/end", wire::runRequest(runId));
}

void HttpAppServer::cancelRun(const Credentials& who, const QString& runId)
{
    d_->call(who, "/v1/runs/cancel", wire::runRequest(runId));
}
