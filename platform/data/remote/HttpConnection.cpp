// The client's connection on Beast (HttpConnection.h). Every step runs as an asynchronous
// operation on the connection's own I/O context, run until it ends, so that the stream's
// expiry bounds it.
#include "platform/data/remote/HttpConnection.h"

#include <QByteArray>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <optional>
#include <poll.h>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using boost::system::error_code;

namespace {

constexpr size_t kAnswerLimit = size_t(1) << 30;  // the server caps its answers far below this

bool isTimeout(const error_code& ec) { return ec == beast::error::timeout; }

}  // namespace

struct HttpConnection::Private {
    asio::io_context io;
    std::string host, port;
    std::chrono::milliseconds timeout;
    std::optional<asio::ssl::context> tls;
    const char* tlsSetupFailure = nullptr;
    std::optional<beast::tcp_stream> plain;
    std::optional<beast::ssl_stream<beast::tcp_stream>> secure;
    beast::flat_buffer buffer;

    beast::tcp_stream& stream() { return secure ? beast::get_lowest_layer(*secure) : *plain; }
    bool open() { return (plain || secure) && stream().socket().is_open(); }

    // Runs the operation just started until it has ended.
    void run()
    {
        io.restart();
        io.run();
    }

    void close()
    {
        if (plain || secure) {
            error_code ignored;
            stream().socket().close(ignored);
        }
        plain.reset();
        secure.reset();
        buffer.clear();
    }

    // A kept-alive connection the server has closed (or sent something unasked on) reads as
    // ready: it is not used again.
    bool stillUsable()
    {
        if (!open()) return false;
        pollfd p{stream().socket().native_handle(), POLLIN, 0};
        return ::poll(&p, 1, 0) == 0;
    }

    void connect()
    {
        close();
        if (tlsSetupFailure) throw Failure{false, tlsSetupFailure};
        if (tls) secure.emplace(io, *tls);
        else plain.emplace(io);
        error_code ec;
        const auto endpoints = asio::ip::tcp::resolver(io).resolve(host, port, ec);
        if (ec) throw Failure{false, "no se pudo establecer la conexión"};
        stream().expires_after(timeout);
        stream().async_connect(endpoints, [&](error_code e, const asio::ip::tcp::endpoint&) { ec = e; });
        run();
        if (ec) {
            close();
            throw Failure{isTimeout(ec), isTimeout(ec) ? "se agotó el tiempo de conexión" : "no se pudo establecer la conexión"};
        }
        stream().socket().set_option(asio::ip::tcp::no_delay(true), ec);
        if (!secure) return;
        if (!SSL_set_tlsext_host_name(secure->native_handle(), host.c_str())) throw Failure{false, "falló la negociación TLS"};
        secure->set_verify_callback(asio::ssl::host_name_verification(host));
        secure->async_handshake(asio::ssl::stream_base::client, [&](error_code e) { ec = e; });
        run();
        if (ec) {
            const bool untrusted = ec.category() == asio::error::get_ssl_category() &&
                                   ERR_GET_REASON(ec.value()) == SSL_R_CERTIFICATE_VERIFY_FAILED;
            close();
            throw Failure{isTimeout(ec), untrusted ? "el certificado del servidor no es de confianza" : "falló la negociación TLS"};
        }
    }

    template <typename Operation>
    error_code perform(Operation&& start)
    {
        error_code ec;
        stream().expires_after(timeout);
        start([&](error_code e, size_t) { ec = e; });
        run();
        return ec;
    }

    // One request and its answer; what failed, and whether any of the answer had come.
    Answer exchange(const http::request<http::string_body>& request, bool& answerStarted)
    {
        answerStarted = false;
        error_code ec = perform([&](auto done) {
            if (secure) http::async_write(*secure, request, done);
            else http::async_write(*plain, request, done);
        });
        if (ec) throw Failure{isTimeout(ec), isTimeout(ec) ? "" : "no se pudo enviar la petición"};
        http::response_parser<http::string_body> parser;
        parser.body_limit(kAnswerLimit);
        ec = perform([&](auto done) {
            if (secure) http::async_read(*secure, buffer, parser, done);
            else http::async_read(*plain, buffer, parser, done);
        });
        answerStarted = parser.got_some();
        if (ec) throw Failure{isTimeout(ec), isTimeout(ec) ? "" : "la conexión se cerró sin respuesta"};
        auto& response = parser.get();
        if (!response.keep_alive()) close();
        return {int(response.result_int()), QByteArray::fromStdString(response.body())};
    }
};

HttpConnection::HttpConnection(std::string host, int port, bool tls, std::chrono::milliseconds timeout)
    : d_(std::make_unique<Private>())
{
    d_->host = std::move(host);
    d_->port = std::to_string(port);
    d_->timeout = timeout;
    if (!tls) return;
    auto& context = d_->tls.emplace(asio::ssl::context::tls_client);
    context.set_verify_mode(asio::ssl::verify_peer);
    error_code ec;
    context.set_default_verify_paths(ec);
    const QByteArray caFile = qgetenv("QX_TLS_CA_FILE");
    if (!caFile.isEmpty()) context.load_verify_file(caFile.toStdString(), ec);
    if (ec) d_->tlsSetupFailure = "no se pudieron cargar los certificados de confianza";
}

HttpConnection::~HttpConnection() { d_->close(); }

HttpConnection::Answer HttpConnection::post(const char* path, const QByteArray& body, const std::string& authorization)
{
    http::request<http::string_body> request(http::verb::post, path, 11);
    request.set(http::field::host, d_->host);
    request.set(http::field::content_type, "application/json");
    if (!authorization.empty()) request.set(http::field::authorization, authorization);
    request.body().assign(body.constData(), size_t(body.size()));
    request.keep_alive(true);
    request.prepare_payload();

    const bool reused = d_->stillUsable();
    if (!reused) d_->connect();
    bool answerStarted = false;
    try {
        return d_->exchange(request, answerStarted);
    } catch (const Failure& failure) {
        d_->close();
        // A kept-alive connection the server closed just as the request went: the request never
        // reached it, so it goes again once on a new connection.
        if (!reused || failure.timedOut || answerStarted) throw;
    }
    d_->connect();
    try {
        return d_->exchange(request, answerStarted);
    } catch (const Failure&) {
        d_->close();
        throw;
    }
}
