// The client's connection on Beast (HttpConnection.h). The connect runs as an asynchronous
// operation on the connection's own I/O context, bounded by the stream's expiry; the TLS
// handshake and each request's write and read are blocking calls on the socket that wait in
// poll() until the step's deadline. A request then costs its send, one poll and its reads, with
// no I/O context run and no timer to arm.
#include "platform/data/remote/HttpConnection.h"

#include <QByteArray>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/span_body.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <cerrno>
#include <optional>
#include <poll.h>
#include <sys/socket.h>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using boost::system::error_code;
using Clock = std::chrono::steady_clock;

namespace {

constexpr size_t kAnswerLimit = size_t(1) << 30;  // the server caps its answers far below this

bool isTimeout(const error_code& ec) { return ec == beast::error::timeout; }

// The connected socket and the deadline of the step under way.
struct Link {
    asio::ip::tcp::socket* socket = nullptr;
    Clock::time_point deadline;
};

// Blocking reads and writes on the link's socket, each waiting for it at most until the
// deadline (then beast::error::timeout): the stream under the HTTP reader and writer, and under
// TLS.
class DeadlineSocket {
public:
    using executor_type = asio::ip::tcp::socket::executor_type;
    using lowest_layer_type = asio::ip::tcp::socket;

    explicit DeadlineSocket(Link& link) : link_(&link) {}
    executor_type get_executor() { return link_->socket->get_executor(); }
    lowest_layer_type& lowest_layer() { return *link_->socket; }

    template <typename Buffers>
    size_t read_some(const Buffers& buffers, error_code& ec)
    {
        const asio::mutable_buffer into = firstBuffer<asio::mutable_buffer>(buffers);
        if (into.size() == 0) return ec = {}, 0;
        for (;;) {
            if (!ready(POLLIN, ec)) return 0;
            const ssize_t n = ::recv(fd(), into.data(), into.size(), MSG_DONTWAIT);
            if (n > 0) return ec = {}, size_t(n);
            if (n == 0) return ec = asio::error::eof, 0;
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return ec = lastError(), 0;
        }
    }

    template <typename Buffers>
    size_t write_some(const Buffers& buffers, error_code& ec)
    {
        // Head and body go out gathered in one segment.
        iovec parts[16];
        size_t count = 0;
        for (auto it = asio::buffer_sequence_begin(buffers); it != asio::buffer_sequence_end(buffers) && count < 16; ++it) {
            const asio::const_buffer b = *it;
            parts[count++] = {const_cast<void*>(b.data()), b.size()};
        }
        msghdr message{};
        message.msg_iov = parts;
        message.msg_iovlen = count;
        for (;;) {
            const ssize_t n = ::sendmsg(fd(), &message, MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n >= 0) return ec = {}, size_t(n);
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return ec = lastError(), 0;
            if (!ready(POLLOUT, ec)) return 0;
        }
    }

    template <typename Buffers>
    size_t read_some(const Buffers& buffers)
    {
        return orThrow([&](error_code& ec) { return read_some(buffers, ec); });
    }

    template <typename Buffers>
    size_t write_some(const Buffers& buffers)
    {
        return orThrow([&](error_code& ec) { return write_some(buffers, ec); });
    }

private:
    template <typename Step>
    static size_t orThrow(Step&& step)
    {
        error_code ec;
        const size_t n = step(ec);
        if (ec) throw boost::system::system_error(ec);
        return n;
    }

    int fd() const { return link_->socket->native_handle(); }
    static error_code lastError() { return {errno, boost::system::system_category()}; }

    template <typename Buffer, typename Buffers>
    static Buffer firstBuffer(const Buffers& buffers)
    {
        for (auto it = asio::buffer_sequence_begin(buffers); it != asio::buffer_sequence_end(buffers); ++it)
            if (Buffer(*it).size() > 0) return Buffer(*it);
        return Buffer();
    }

    // Waits until the socket is ready for events; false (ec set) at the deadline or on failure.
    bool ready(short events, error_code& ec)
    {
        for (;;) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(link_->deadline - Clock::now());
            if (left.count() <= 0) return ec = beast::error::timeout, false;
            pollfd p{fd(), events, 0};
            const int n = ::poll(&p, 1, int(std::min<std::chrono::milliseconds::rep>(left.count(), 1 << 30)));
            if (n > 0) return true;
            if (n < 0 && errno != EINTR) return ec = lastError(), false;
        }
    }

    Link* link_;
};

// An answer's body read straight into the QByteArray the wire code reads, sized once from its
// Content-Length.
struct ByteArrayBody {
    using value_type = QByteArray;

    class reader {
    public:
        template <bool isRequest, typename Fields>
        reader(http::header<isRequest, Fields>&, value_type& body) : body_(body)
        {
        }

        void init(const boost::optional<std::uint64_t>& length, error_code& ec)
        {
            if (length) body_.reserve(qsizetype(*length));
            ec = {};
        }

        template <typename Buffers>
        size_t put(const Buffers& buffers, error_code& ec)
        {
            size_t n = 0;
            for (auto it = asio::buffer_sequence_begin(buffers); it != asio::buffer_sequence_end(buffers); ++it) {
                const asio::const_buffer b = *it;
                body_.append(static_cast<const char*>(b.data()), qsizetype(b.size()));
                n += b.size();
            }
            ec = {};
            return n;
        }

        void finish(error_code& ec) { ec = {}; }

    private:
        value_type& body_;
    };
};

using Request = http::request<http::span_body<const char>>;

}  // namespace

struct HttpConnection::Private {
    asio::io_context io;
    std::string host, port;
    std::chrono::milliseconds timeout;
    std::optional<asio::ssl::context> tls;
    const char* tlsSetupFailure = nullptr;
    std::optional<beast::tcp_stream> tcp;  // connects; then its socket carries the link
    Link link;
    std::optional<beast::ssl_stream<DeadlineSocket>> secure;
    beast::flat_buffer buffer;

    bool open() { return tcp && tcp->socket().is_open(); }

    // The next step (handshake, write, read) may wait until the timeout from now.
    void startStep() { link.deadline = Clock::now() + timeout; }

    void close()
    {
        secure.reset();
        if (tcp) {
            error_code ignored;
            tcp->socket().close(ignored);
        }
        tcp.reset();
        link.socket = nullptr;
        buffer.clear();
    }

    // A kept-alive connection the server has closed (or sent something unasked on) reads as
    // ready: it is not used again.
    bool stillUsable()
    {
        if (!open()) return false;
        pollfd p{tcp->socket().native_handle(), POLLIN, 0};
        return ::poll(&p, 1, 0) == 0;
    }

    void connect()
    {
        close();
        if (tlsSetupFailure) throw Failure{false, tlsSetupFailure};
        tcp.emplace(io);
        error_code ec;
        const auto endpoints = asio::ip::tcp::resolver(io).resolve(host, port, ec);
        if (ec) throw Failure{false, "no se pudo establecer la conexión"};
        tcp->expires_after(timeout);
        tcp->async_connect(endpoints, [&](error_code e, const asio::ip::tcp::endpoint&) { ec = e; });
        io.restart();
        io.run();
        if (ec) {
            close();
            throw Failure{isTimeout(ec), isTimeout(ec) ? "se agotó el tiempo de conexión" : "no se pudo establecer la conexión", !isTimeout(ec)};
        }
        tcp->socket().set_option(asio::ip::tcp::no_delay(true), ec);
        link.socket = &tcp->socket();
        if (!tls) return;
        secure.emplace(DeadlineSocket(link), *tls);
        if (!SSL_set_tlsext_host_name(secure->native_handle(), host.c_str())) {
            close();
            throw Failure{false, "falló la negociación TLS"};
        }
        secure->set_verify_callback(asio::ssl::host_name_verification(host));
        startStep();
        secure->handshake(asio::ssl::stream_base::client, ec);
        if (ec) {
            const bool untrusted = ec.category() == asio::error::get_ssl_category() &&
                                   ERR_GET_REASON(ec.value()) == SSL_R_CERTIFICATE_VERIFY_FAILED;
            close();
            throw Failure{isTimeout(ec), untrusted ? "el certificado del servidor no es de confianza" : "falló la negociación TLS"};
        }
    }

    // One request and its answer; what failed, and whether any of the answer had come.
    Answer exchange(const Request& request, bool& answerStarted)
    {
        answerStarted = false;
        error_code ec;
        DeadlineSocket plain(link);
        startStep();
        if (secure) http::write(*secure, request, ec);
        else http::write(plain, request, ec);
        if (ec) throw Failure{isTimeout(ec), isTimeout(ec) ? "" : "no se pudo enviar la petición", !isTimeout(ec)};
        http::response_parser<ByteArrayBody> parser;
        parser.body_limit(kAnswerLimit);
        startStep();
        if (secure) http::read(*secure, buffer, parser, ec);
        else http::read(plain, buffer, parser, ec);
        answerStarted = parser.got_some();
        if (ec) throw Failure{isTimeout(ec), isTimeout(ec) ? "" : "la conexión se cerró sin respuesta", !isTimeout(ec) && !answerStarted};
        auto& response = parser.get();
        if (!response.keep_alive()) close();
        return {int(response.result_int()), std::move(response.body())};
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
    Request request(http::verb::post, path, 11);
    request.set(http::field::host, d_->host);
    request.set(http::field::content_type, "application/json");
    if (!authorization.empty()) request.set(http::field::authorization, authorization);
    request.body() = {body.constData(), size_t(body.size())};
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
