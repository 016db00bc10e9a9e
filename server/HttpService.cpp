// The HTTP transport of the service on Boost.Beast over Asio: the listener, the connection caps
// and each connection's life (TLS handshake, reading requests under their deadline, login
// throttling, handing a route to a database worker, writing its answer, keep-alive). What the
// routes do is in HttpRoutes.cpp. Bodies, passwords and tokens are never logged.
#include "server/HttpService.h"

#include "platform/data/wire/WireJson.h"
#include "server/ClientAddress.h"
#include "server/DbWorkerPool.h"
#include "server/HttpRequestReader.h"
#include "server/HttpRoutes.h"
#include "server/LocalAppServer.h"
#include "server/PasswordCheckGate.h"
#include "server/ServerLog.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>

#include <array>
#include <deque>
#include <functional>
#include <thread>
#include <unordered_map>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using boost::system::error_code;

namespace {

// Open connections in all and per client address.
class ConnectionLimits {
public:
    ConnectionLimits(int total, int perAddress) : total_(total), perAddress_(perAddress) {}

    // capped: whether the address's own cap applies (not to a trusted proxy).
    bool enter(const std::string& address, bool capped)
    {
        std::lock_guard lock(mutex_);
        if (open_ >= total_) return false;
        int& mine = byAddress_[address];
        if (capped && perAddress_ > 0 && mine >= perAddress_) {
            if (mine == 0) byAddress_.erase(address);
            return false;
        }
        ++mine;
        ++open_;
        return true;
    }

    void leave(const std::string& address)
    {
        std::lock_guard lock(mutex_);
        --open_;
        auto it = byAddress_.find(address);
        if (it != byAddress_.end() && --it->second <= 0) byAddress_.erase(it);
    }

private:
    std::mutex mutex_;
    int open_ = 0;
    const int total_, perAddress_;
    std::unordered_map<std::string, int> byAddress_;
};

// The memory of the request bodies all connections hold.
class BodyBudget {
public:
    explicit BodyBudget(size_t limit) : limit_(qint64(limit)) {}

    bool take(qint64 bytes)
    {
        if (used_.fetch_add(bytes) + bytes <= limit_) return true;
        used_.fetch_sub(bytes);
        return false;
    }
    void give(qint64 bytes) { used_.fetch_sub(bytes); }

private:
    const qint64 limit_;
    std::atomic<qint64> used_{0};
};

// Logins on their way to a password check: at most as many in the database pool as checks fit
// the memory budget at once (PasswordCheckGate), so a burst of logins waits here, holding no
// worker, and other users' requests still find a free one. Waiters go in arrival order.
class LoginLine {
public:
    // Set by whichever comes first: the line giving the waiter its place, or the waiter giving up.
    using Ticket = std::shared_ptr<std::atomic<bool>>;

    explicit LoginLine(int places) : places_(std::max(1, places)) {}

    // Calls go now when a place is free, else when one comes free (from the thread freeing it).
    void enter(const Ticket& ticket, std::function<void()> go)
    {
        {
            std::lock_guard lock(mutex_);
            if (inPool_ >= places_) {
                waiting_.push_back({ticket, std::move(go)});
                return;
            }
            ++inPool_;
        }
        ticket->store(true);
        go();
    }

    // A login left the pool: its place goes to the next waiter that has not given up.
    void leave()
    {
        std::function<void()> next;
        {
            std::lock_guard lock(mutex_);
            while (!waiting_.empty() && !next) {
                Waiter w = std::move(waiting_.front());
                waiting_.pop_front();
                if (!w.ticket->exchange(true)) next = std::move(w.go);
            }
            if (!next) --inPool_;
        }
        if (next) next();
    }

private:
    struct Waiter {
        Ticket ticket;
        std::function<void()> go;
    };
    std::mutex mutex_;
    const int places_;
    int inPool_ = 0;
    std::deque<Waiter> waiting_;
};

QString loginUser(const QByteArray& body)
{
    // Only to pick the throttling key; the worker reads the request properly. A body this
    // large is no login anyway, and is throttled by its address alone.
    if (body.size() > 4096) return {};
    try {
        return wire::parseObject(body).value(QLatin1String("user")).toString();
    } catch (const AppServerError&) {
        return {};
    }
}

RouteAnswer kindAnswer(int status, AppServerErrorKind kind, const QString& message)
{
    return errorAnswer(status, wire::errorKindName(kind), message);
}

}  // namespace

struct HttpService::Private {
    HttpServiceOptions options;
    LoginThrottle throttle;
    LoginLine logins{PasswordCheckGate::shared().slots()};
    ConnectionLimits limits;
    BodyBudget bodies;
    TrustedProxies proxies;
    // Connections live in handlers of the I/O context, the TLS context and the limits must
    // outlive them; the pool goes first (its queued jobs hold connections too).
    std::optional<asio::ssl::context> tls;
    asio::io_context io;
    // The acceptor and its retry timer on a strand of their own, so stop() never races an accept.
    asio::strand<asio::io_context::executor_type> acceptStrand{io.get_executor()};
    tcp::acceptor acceptor{acceptStrand};
    asio::steady_timer acceptRetry{acceptStrand};
    std::unique_ptr<DbWorkerPool> pool;

    explicit Private(const HttpServiceOptions& o)
        : options(o), throttle(o.throttle),
          limits(std::max(1, o.maxConnections), o.maxConnectionsPerAddress), bodies(o.bodyBudget), proxies(o.trustedProxies), io(std::max(1, o.threads))
    {
    }

    ~Private() { pool.reset(); }

    void accept();
    void onAccept(error_code ec, tcp::socket socket);
};

namespace {

template <class Stream>
class Connection : public std::enable_shared_from_this<Connection<Stream>> {
public:
    Connection(HttpService::Private& service, Stream stream, std::string address)
        : s_(service), stream_(std::move(stream)), address_(std::move(address)), reader_(service.options.bodyLimit),
          timer_(stream_.get_executor())
    {
    }

    ~Connection()
    {
        s_.bodies.give(heldBody_);
        s_.limits.leave(address_);
    }

    void start()
    {
        // The first request must arrive within the deadline of a request, TLS handshake included.
        deadline_ = Clock::now() + timeout();
        if constexpr (kTls) {
            tcpStream().expires_at(deadline_);
            stream_.async_handshake(asio::ssl::stream_base::server, [self = this->shared_from_this()](error_code ec) {
                if (ec) return self->close();
                self->readMore();
            });
        } else {
            readMore();
        }
    }

private:
    static constexpr bool kTls = !std::is_same_v<Stream, beast::tcp_stream>;

    beast::tcp_stream& tcpStream() { return beast::get_lowest_layer(stream_); }
    std::chrono::seconds timeout() const { return std::chrono::seconds(std::max(1, s_.options.timeoutSeconds)); }

    void readMore()
    {
        tcpStream().expires_at(idle_ ? idleUntil_ : deadline_);
        stream_.async_read_some(asio::buffer(buffer_), [self = this->shared_from_this()](error_code ec, size_t n) { self->onRead(ec, n); });
    }

    void onRead(error_code ec, size_t n)
    {
        if (ec) return close();  // the peer closed, the deadline or the keep-alive time passed
        if (idle_) {
            // The next request's deadline runs from its first byte.
            idle_ = false;
            deadline_ = Clock::now() + timeout();
        }
        const bool more = reader_.feed(buffer_.data(), n);
        if (!holdBody())
            return write(kindAnswer(503, AppServerErrorKind::Unavailable,
                                    QStringLiteral("El servidor no tiene memoria libre para una petición tan grande; inténtelo más tarde")),
                         true);
        if (more && !continued_ && reader_.awaitsContinue()) return sendContinue();
        if (more) return readMore();
        handleRequest();
    }

    void sendContinue()
    {
        static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
        continued_ = true;
        asio::async_write(stream_, asio::buffer(kContinue.data(), kContinue.size()),
                          [self = this->shared_from_this()](error_code ec, size_t) {
                              if (ec) return self->close();
                              self->readMore();
                          });
    }

    // Counts the body read so far against the service's budget; false when it does not fit.
    bool holdBody()
    {
        const qint64 now = qint64(reader_.bodyBytes());
        if (now > heldBody_ && !s_.bodies.take(now - heldBody_)) return false;
        if (now < heldBody_) s_.bodies.give(heldBody_ - now);
        heldBody_ = now;
        return true;
    }

    void handleRequest()
    {
        if (const auto& refusal = reader_.refusal()) {
            qCDebug(lcServer).noquote() << "refused request from" << QString::fromStdString(address_) << refusal->status;
            return write(kindAnswer(refusal->status, AppServerErrorKind::BadRequest, refusal->message), true);
        }
        auto& request = reader_.request();
        const std::string_view method(request.method_string().data(), request.method_string().size());
        const std::string_view target(request.target().data(), request.target().size());
        const std::string_view path = target.substr(0, target.find('?'));
        const Route* route = findRoute(method, path);
        if (!route) return write(unknownRoute(method, path), false);
        route_ = route;
        body_ = QByteArray::fromRawData(request.body().data(), qsizetype(request.body().size()));
        if (!route->usesDatabase) {
            RouteContext context{nullptr};
            return write(runRoute(*route, routeRequest(), context), false);
        }
        if (!route->isLogin) return submit();

        user_ = loginUser(body_);
        std::vector<std::string_view> forwarded;
        for (auto [field, end] = request.equal_range("X-Forwarded-For"); field != end; ++field)
            forwarded.emplace_back(field->value().data(), field->value().size());
        loginAddress_ = s_.proxies.client(address_, forwarded);
        const auto wait = s_.throttle.admit(user_, loginAddress_);
        if (!wait)
            return write(kindAnswer(429, AppServerErrorKind::Unavailable,
                                    QStringLiteral("Demasiados intentos de acceso fallidos; espere unos segundos")),
                         false);
        if (wait->count() == 0) return queueLogin();
        deadline_ += *wait;  // the throttling wait does not count against the request's deadline
        timer_.expires_after(*wait);
        timer_.async_wait([self = this->shared_from_this()](error_code ec) {
            if (!ec) self->queueLogin();
        });
    }

    // A login waits in the login line for its place in the pool, up to its deadline (503 then).
    void queueLogin()
    {
        auto self = this->shared_from_this();
        const auto ticket = std::make_shared<std::atomic<bool>>(false);
        timer_.expires_at(deadline_);
        timer_.async_wait([self, ticket](error_code ec) {
            if (ticket->exchange(true) || ec) return;  // it has its place, or the connection closed
            qCWarning(lcServer) << "a login waited for a password check past the request's deadline";
            self->write(kindAnswer(503, AppServerErrorKind::Unavailable,
                                   QStringLiteral("El servidor está ocupado: no pudo atender la petición a tiempo; inténtelo de nuevo")),
                        false);
        });
        s_.logins.enter(ticket, [self] {
            asio::post(self->stream_.get_executor(), [self] {
                self->inLoginLine_ = true;
                self->submit();
            });
        });
    }

    // The login's place in the pool goes to the next in the line.
    void leaveLoginLine()
    {
        if (!inLoginLine_) return;
        inLoginLine_ = false;
        s_.logins.leave();
    }

    RouteRequest routeRequest()
    {
        auto& request = reader_.request();
        const auto authorization = request[http::field::authorization];
        const std::string_view target(request.target().data(), request.target().size());
        return RouteRequest{std::string_view(request.method_string().data(), request.method_string().size()),
                            target.substr(0, target.find('?')), std::string_view(authorization.data(), authorization.size()), body_};
    }

    // Hands the route to a database worker; the answer comes back on this connection's strand.
    // A request no worker took by its deadline is answered 503 and never runs.
    void submit()
    {
        auto self = this->shared_from_this();
        job_ = s_.pool->submit([self](const std::function<LocalAppServer&()>& local) {
            RouteContext context{local};
            RouteAnswer answer = runRoute(*self->route_, self->routeRequest(), context);
            asio::post(self->stream_.get_executor(), [self, answer = std::move(answer)]() mutable { self->answered(std::move(answer)); });
        });
        timer_.expires_at(deadline_);
        timer_.async_wait([self](error_code ec) {
            if (ec || !self->job_ || !self->job_->cancel()) return;
            self->job_.reset();
            self->leaveLoginLine();
            qCWarning(lcServer) << "no database worker was free within the request's deadline";
            self->write(kindAnswer(503, AppServerErrorKind::Unavailable,
                                   QStringLiteral("El servidor está ocupado: no pudo atender la petición a tiempo; inténtelo de nuevo")),
                        false);
        });
    }

    void answered(RouteAnswer answer)
    {
        if (!job_) return;
        job_.reset();
        timer_.cancel();
        leaveLoginLine();
        if (route_->isLogin) {
            if (answer.status == 401) s_.throttle.failed(user_, loginAddress_);
            else if (answer.status == 200) s_.throttle.succeeded(user_);
        }
        write(std::move(answer), false);
    }

    // Writes an answer. After a refusal the connection closes: what follows in it cannot be
    // told apart from the refused request's body.
    void write(RouteAnswer answer, bool refused)
    {
        const bool keepAlive = !refused && reader_.complete() && reader_.request().keep_alive();
        response_ = {};
        response_.version(reader_.complete() ? reader_.request().version() : 11);
        response_.result(unsigned(answer.status));
        response_.set(http::field::content_type, "application/json");
        response_.body().assign(answer.body.constData(), size_t(answer.body.size()));
        response_.keep_alive(keepAlive);
        response_.prepare_payload();
        // The body's share of the budget goes back before the answer leaves, so a client that
        // has read its answer may send the next body at once.
        body_.clear();
        if (refused) reader_.discard();
        else reader_.releaseBody();
        holdBody();
        tcpStream().expires_after(timeout());
        http::async_write(stream_, response_, [self = this->shared_from_this(), keepAlive, refused](error_code ec, size_t) {
            if (ec) return self->close();
            if (refused) return self->drainAndClose();
            if (!keepAlive) return self->close();
            self->nextRequest();
        });
    }

    void nextRequest()
    {
        response_ = {};
        continued_ = false;
        reader_.next();
        holdBody();  // a pipelined request already read counts its body
        idle_ = !reader_.started();
        idleUntil_ = Clock::now() + std::chrono::seconds(std::max(1, s_.options.keepAliveSeconds));
        if (!idle_) deadline_ = Clock::now() + timeout();
        if (!reader_.complete() && !reader_.refusal()) return readMore();
        handleRequest();  // a pipelined request was in the bytes already read
    }

    // Stops sending and reads (and drops) what the client still sends, for a second or 4 MiB
    // at most, before closing, so that it reads the answer instead of a reset connection.
    void drainAndClose()
    {
        if constexpr (kTls) {
            close();
        } else {
            error_code ignored;
            tcpStream().socket().shutdown(tcp::socket::shutdown_send, ignored);
            tcpStream().expires_after(std::chrono::seconds(1));
            drain(size_t(4) << 20);
        }
    }

    void drain(size_t left)
    {
        tcpStream().async_read_some(asio::buffer(buffer_), [self = this->shared_from_this(), left](error_code ec, size_t n) {
            if (ec || n >= left) return self->close();
            self->drain(left - n);
        });
    }

    void close()
    {
        timer_.cancel();
        if constexpr (kTls) {
            tcpStream().expires_after(std::chrono::seconds(1));
            stream_.async_shutdown([self = this->shared_from_this()](error_code) { self->tcpStream().close(); });
        } else {
            tcpStream().close();
        }
    }

    HttpService::Private& s_;
    Stream stream_;
    std::string address_;
    HttpRequestReader reader_;
    std::array<char, 16384> buffer_;
    asio::steady_timer timer_;  // the throttling wait, then the wait for a worker
    bool idle_ = false;
    bool continued_ = false;  // "100 Continue" sent for this request
    Clock::time_point deadline_, idleUntil_;
    const Route* route_ = nullptr;
    QByteArray body_;        // the request's body, not copied
    qint64 heldBody_ = 0;    // of the body budget
    QString user_;              // the user name a login names, for throttling
    std::string loginAddress_;  // and the client's address (behind a trusted proxy, the forwarded one)
    bool inLoginLine_ = false;  // this login holds a place of the login line
    std::shared_ptr<DbWorkerPool::Job> job_;
    http::response<http::string_body> response_;
};

}  // namespace

void HttpService::Private::accept()
{
    acceptor.async_accept(asio::make_strand(io), [this](error_code ec, tcp::socket socket) { onAccept(ec, std::move(socket)); });
}

void HttpService::Private::onAccept(error_code ec, tcp::socket socket)
{
    if (ec == asio::error::operation_aborted || !acceptor.is_open()) return;
    if (ec) {
        // Out of descriptors or memory: wait a moment rather than spin.
        qCWarning(lcServer).noquote() << "accept failed:" << QString::fromStdString(ec.message());
        acceptRetry.expires_after(std::chrono::milliseconds(100));
        acceptRetry.async_wait([this](error_code e) {
            if (!e) accept();
        });
        return;
    }
    error_code peerError;
    const tcp::endpoint peer = socket.remote_endpoint(peerError);
    if (!peerError) {
        const std::string address = canonicalAddress(peer.address().to_string());
        if (!limits.enter(address, !proxies.contains(address))) {
            qCDebug(lcServer).noquote() << "connection from" << QString::fromStdString(address) << "closed: over the connection cap";
            socket.close(peerError);
        } else {
            socket.set_option(tcp::no_delay(true), peerError);
            if (tls)
                std::make_shared<Connection<beast::ssl_stream<beast::tcp_stream>>>(
                    *this, beast::ssl_stream<beast::tcp_stream>(beast::tcp_stream(std::move(socket)), *tls), address)
                    ->start();
            else
                std::make_shared<Connection<beast::tcp_stream>>(*this, beast::tcp_stream(std::move(socket)), address)->start();
        }
    }
    accept();
}

HttpService::HttpService(const HttpServiceOptions& options) : d_(std::make_unique<Private>(options))
{
    // Fails early on a bad target and brings the schema up to date before any worker starts.
    LocalAppServer check(options.database, LocalServerOptions{true, false});

    const bool tls = !options.certFile.isEmpty() || !options.keyFile.isEmpty();
    if (tls) {
        if (options.certFile.isEmpty() || options.keyFile.isEmpty())
            throw AppServerError(AppServerErrorKind::BadRequest, QStringLiteral("TLS necesita a la vez --cert y --key"));
        auto& context = d_->tls.emplace(asio::ssl::context::tls_server);
        context.set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 | asio::ssl::context::no_sslv3 |
                            asio::ssl::context::no_tlsv1 | asio::ssl::context::no_tlsv1_1 | asio::ssl::context::single_dh_use);
        error_code ec;
        context.use_certificate_chain_file(options.certFile.toStdString(), ec);
        if (!ec) context.use_private_key_file(options.keyFile.toStdString(), asio::ssl::context::pem, ec);
        if (ec)
            throw AppServerError(AppServerErrorKind::BadRequest,
                                 QStringLiteral("No se pudo cargar el certificado %1 o la clave %2").arg(options.certFile, options.keyFile));
    }
    LocalServerOptions workerOptions{false, false};
    workerOptions.sessionIdleLimit = std::chrono::minutes(options.sessionIdleMinutes);
    // Every worker's server reads the same read runs (a run's batches may reach any worker).
    workerOptions.runs = std::make_shared<ReadRuns>(DatabaseTarget::parse(options.database), options.runLimits);
    d_->pool = std::make_unique<DbWorkerPool>(options.database, workerOptions, options.dbWorkers);
}

HttpService::~HttpService() = default;

int HttpService::bind()
{
    const HttpServiceOptions& o = d_->options;
    error_code ec;
    tcp::resolver resolver(d_->io);
    const auto endpoints = resolver.resolve(o.host.toStdString(), std::to_string(o.port), tcp::resolver::passive, ec);
    tcp::acceptor& acceptor = d_->acceptor;
    if (!ec && !endpoints.empty()) {
        const tcp::endpoint endpoint = endpoints.begin()->endpoint();
        acceptor.open(endpoint.protocol(), ec);
        if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
        if (!ec) acceptor.bind(endpoint, ec);
        if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
    } else if (!ec) {
        ec = asio::error::host_not_found;
    }
    if (ec) {
        error_code ignored;
        acceptor.close(ignored);
        throw AppServerError(AppServerErrorKind::Unavailable,
                             QStringLiteral("No se puede escuchar en %1:%2 (%3)").arg(o.host).arg(o.port).arg(QString::fromStdString(ec.message())));
    }
    d_->accept();
    return acceptor.local_endpoint().port();
}

void HttpService::run()
{
    std::vector<std::thread> others;
    for (int i = 1; i < std::max(1, d_->options.threads); ++i) others.emplace_back([this] { d_->io.run(); });
    d_->io.run();
    for (std::thread& t : others) t.join();
}

void HttpService::stop()
{
    asio::post(d_->acceptStrand, [d = d_.get()] {
        error_code ignored;
        d->acceptor.close(ignored);
        d->io.stop();
    });
}
