// Routes of the HTTP service and their translation to and from LocalAppServer calls. Request
// bodies and the password are never logged; a failed request logs its route, kind and message.
#include "server/HttpService.h"

#include "platform/data/wire/WireJson.h"
#include "server/LocalAppServer.h"

#include <QAtomicInteger>
#include <httplib.h>
#include <cstdio>
#include <unordered_map>

namespace {

// The arguments a method call changed (kind or value): only these travel back, so a by-value
// argument such as the session text with its password is not echoed.
QVector<int> changedPositions(const QVector<Variant>& sent, const QVector<Variant>& after)
{
    QVector<int> changed;
    for (int i = 0; i < after.size(); ++i)
        if (i >= sent.size() || after[i].vt() != sent[i].vt() || !(after[i] == sent[i])) changed.append(i);
    return changed;
}

int httpStatus(AppServerErrorKind kind)
{
    switch (kind) {
    case AppServerErrorKind::BadRequest: return 400;
    case AppServerErrorKind::Unauthorized: return 401;
    case AppServerErrorKind::NotFound: return 404;
    case AppServerErrorKind::Unavailable: return 503;
    case AppServerErrorKind::Timeout: return 504;
    case AppServerErrorKind::Database:
    case AppServerErrorKind::Internal: break;
    }
    return 500;
}

void reply(httplib::Response& res, int status, const QByteArray& bytes)
{
    res.status = status;
    res.set_content(bytes.constData(), size_t(bytes.size()), "application/json");
}

void reply(httplib::Response& res, int status, const QJsonObject& body) { reply(res, status, wire::serialize(body)); }

void logFailure(const httplib::Request& req, const QString& kind, const QString& message)
{
    std::fprintf(stderr, "qnmrprce-server: %s %s: %s: %s\n", req.method.c_str(), req.path.c_str(), kind.toUtf8().constData(),
                 message.toUtf8().constData());
}

}  // namespace

struct HttpService::Private {
    HttpServiceOptions options;
    std::unique_ptr<httplib::Server> server;
    quint64 id;
    socket_t listenSocket = INVALID_SOCKET;

    explicit Private(const HttpServiceOptions& o) : options(o)
    {
        static QAtomicInteger<quint64> counter;
        id = ++counter;
    }

    // The worker thread's own server; its connections close when the thread ends.
    LocalAppServer& local()
    {
        thread_local std::unordered_map<quint64, std::unique_ptr<LocalAppServer>> perThread;
        auto& slot = perThread[id];
        if (!slot) {
            LocalServerOptions o{false, false};
            o.sessionIdleLimit = std::chrono::minutes(options.sessionIdleMinutes);
            slot = std::make_unique<LocalAppServer>(options.database, o);
        }
        return *slot;
    }

    // The token of "Authorization: Bearer <token>", or an empty text.
    static QString bearerToken(const httplib::Request& req)
    {
        const std::string header = req.get_header_value("Authorization");
        const std::string prefix = "Bearer ";
        return header.compare(0, prefix.size(), prefix) == 0 ? QString::fromStdString(header.substr(prefix.size())) : QString();
    }

    // Sessions are in the database, so any server on it knows the token.
    UserInfo sessionUser(const httplib::Request& req)
    {
        if (auto user = local().sessionUser(bearerToken(req))) return *user;
        throw SessionExpired();
    }

    struct SessionExpired {};

    template <typename Handler>
    void handle(const httplib::Request& req, httplib::Response& res, Handler&& handler)
    {
        try {
            reply(res, 200, handler(QByteArray::fromRawData(req.body.data(), qsizetype(req.body.size()))));
        } catch (const SessionExpired&) {
            reply(res, 401, QJsonObject{{QStringLiteral("error"),
                                         QJsonObject{{QStringLiteral("kind"), QStringLiteral("SessionExpired")},
                                                     {QStringLiteral("message"), QStringLiteral("La sesión no es válida o expiró")}}}});
        } catch (const AppServerError& e) {
            if (e.kind != AppServerErrorKind::Unauthorized) logFailure(req, wire::errorKindName(e.kind), e.Message);
            reply(res, httpStatus(e.kind), wire::errorToJson(e.kind, e.Message));
        } catch (const Exception& e) {
            logFailure(req, QStringLiteral("Internal"), e.Message);
            reply(res, 500, wire::errorToJson(AppServerErrorKind::Internal, e.Message));
        } catch (const std::exception& e) {
            const QString message = QStringLiteral("Error interno del servidor: %1").arg(QString::fromUtf8(e.what()));
            logFailure(req, QStringLiteral("Internal"), message);
            reply(res, 500, wire::errorToJson(AppServerErrorKind::Internal, message));
        }
    }

    void routes()
    {
        // cpp-httplib tries the routes in this order, each with a regular expression: the two
        // that every report row calls come first.
        server->Post("/v1/records", [this](const httplib::Request& req, httplib::Response& res) {
            handle(req, res, [&](const QByteArray& bytes) {
                const wire::RecordsRequest request = wire::readRecordsRequest(bytes);
                const UserInfo user = sessionUser(req);
                return wire::recordsAnswer(local().records(user, request.provider, request.commandText, request.params));
            });
        });
        server->Post("/v1/invoke", [this](const httplib::Request& req, httplib::Response& res) {
            handle(req, res, [&](const QByteArray& bytes) {
                wire::InvokeRequest request = wire::readInvokeRequest(bytes);
                const UserInfo user = sessionUser(req);
                const QVector<Variant> sent = request.args;
                const Variant result = local().call(user, request.method, request.args);
                return wire::invokeAnswer(result, request.args, changedPositions(sent, request.args));
            });
        });
        server->Post("/v1/login", [this](const httplib::Request& req, httplib::Response& res) {
            handle(req, res, [this](const QByteArray& bytes) {
                const QJsonObject body = wire::parseObject(bytes);
                const Credentials who{wire::requireString(body, "user"), wire::requireString(body, "password")};
                const UserInfo user = local().authenticate(who);
                return wire::serialize({{QStringLiteral("session"), local().openSession(user)}});
            });
        });
        server->Post("/v1/logout", [this](const httplib::Request& req, httplib::Response& res) {
            handle(req, res, [&](const QByteArray& bytes) {
                wire::parseObject(bytes);
                local().closeSession(bearerToken(req));
                return QByteArray("{}");
            });
        });
        server->Get("/v1/health", [](const httplib::Request&, httplib::Response& res) {
            reply(res, 200, QJsonObject{{QStringLiteral("status"), QStringLiteral("ok")}});
        });
    }
};

HttpService::HttpService(const HttpServiceOptions& options) : d_(std::make_unique<Private>(options))
{
    // Fails early on a bad target and brings the schema up to date before any worker starts.
    LocalAppServer check(options.database, LocalServerOptions{true, false});

    const bool tls = !options.certFile.isEmpty() || !options.keyFile.isEmpty();
    if (tls) {
        if (options.certFile.isEmpty() || options.keyFile.isEmpty())
            throw AppServerError(AppServerErrorKind::BadRequest, QStringLiteral("TLS necesita a la vez --cert y --key"));
        auto ssl = std::make_unique<httplib::SSLServer>(options.certFile.toLocal8Bit().constData(),
                                                        options.keyFile.toLocal8Bit().constData());
        if (!ssl->is_valid())
            throw AppServerError(AppServerErrorKind::BadRequest,
                                 QStringLiteral("No se pudo cargar el certificado %1 o la clave %2").arg(options.certFile, options.keyFile));
        d_->server = std::move(ssl);
    } else {
        d_->server = std::make_unique<httplib::Server>();
    }
    httplib::Server& s = *d_->server;
    s.set_tcp_nodelay(true);
    s.set_keep_alive_max_count(1000000);
    s.set_keep_alive_timeout(std::max(1, options.keepAliveSeconds));
    s.set_read_timeout(options.timeoutSeconds, 0);
    s.set_write_timeout(options.timeoutSeconds, 0);
    s.set_payload_max_length(64u << 20);
    // A kept-alive connection holds its worker thread: the pool is sized for many clerks at
    // once rather than for the processor count (cpp-httplib's default, 8 to 14 here).
    const size_t threads = size_t(std::max(1, options.threads));
    s.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    Private* d = d_.get();
    s.set_socket_options([d](socket_t sock) {
        httplib::default_socket_options(sock);
        d->listenSocket = sock;
    });
    d_->routes();
    // What cpp-httplib answers by itself (unparsable request, unknown route, body too large)
    // gets the protocol's error object too, so every answer is one JSON shape.
    s.set_error_handler(httplib::Server::HandlerWithResponse([](const httplib::Request& req, httplib::Response& res) {
        if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
        const bool notFound = res.status == 404 || res.status == 405;
        const QString message = notFound ? QStringLiteral("Ruta desconocida: %1 %2")
                                               .arg(QString::fromStdString(req.method).left(10), QString::fromStdString(req.path).left(100))
                              : res.status == 413 ? QStringLiteral("La petición es demasiado grande")
                                                  : QStringLiteral("Petición HTTP mal formada (estado %1)").arg(res.status);
        reply(res, res.status,
              wire::errorToJson(notFound ? AppServerErrorKind::NotFound
                                         : res.status < 500 ? AppServerErrorKind::BadRequest : AppServerErrorKind::Internal,
                                message));
        return httplib::Server::HandlerResponse::Handled;
    }));
}

HttpService::~HttpService() = default;

int HttpService::bind()
{
    const std::string host = d_->options.host.toStdString();
    int port = d_->options.port;
    bool ok;
    if (port == 0) {
        port = d_->server->bind_to_any_port(host);
        ok = port > 0;
    } else {
        ok = d_->server->bind_to_port(host, port);
    }
    if (!ok)
        throw AppServerError(AppServerErrorKind::Unavailable,
                             QStringLiteral("No se puede escuchar en %1:%2").arg(d_->options.host).arg(d_->options.port));
    // cpp-httplib listens with a backlog of 5: clients connecting at once overflow it and some
    // of their connections are dropped. Listening again on the bound socket raises it.
    ::listen(d_->listenSocket, SOMAXCONN);
    return port;
}

void HttpService::run()
{
    d_->server->listen_after_bind();
}

void HttpService::stop()
{
    d_->server->stop();
}
