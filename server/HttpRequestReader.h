// Reads HTTP/1.1 requests from a connection's bytes as they arrive, with the service's limits:
// the header size, the body size (Content-Length and chunked bodies alike, checked as bytes
// come, so a body over the limit is refused before it is held) and strict framing (a bad or
// negative Content-Length, Content-Length beside Transfer-Encoding, an unknown transfer coding
// or garbage are refused as soon as they are seen). Knows nothing of sockets, so the fuzzers
// drive it directly. Used by HttpService's connections.
#pragma once

#include <QString>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>
#include <cstddef>
#include <optional>
#include <string>

class HttpRequestReader {
public:
    static constexpr size_t kDefaultBodyLimit = 64u << 20;
    static constexpr size_t kHeaderLimit = 16u << 10;

    using Request = boost::beast::http::request<boost::beast::http::string_body>;

    struct Refusal {
        int status;  // 400 or 413
        QString message;
    };

    explicit HttpRequestReader(size_t bodyLimit = kDefaultBodyLimit);

    // Takes the bytes that arrived. Returns false once a request is complete or refused: no more
    // bytes are taken until next(); bytes after a complete request are kept for the next one.
    bool feed(const char* data, size_t size);

    bool complete() const { return parser_ && parser_->is_done() && !refusal_; }
    bool started() const { return !pending_.empty() || (parser_ && parser_->got_some()); }
    const std::optional<Refusal>& refusal() const { return refusal_; }
    Request& request() { return parser_->get(); }
    // Whether the client waits for "100 Continue" before it sends the body (Expect: 100-continue,
    // as curl sends for larger bodies): the head is complete and accepted, the body not yet.
    bool awaitsContinue() const;
    // The memory the request's body holds so far (for a declared length, all of it from its
    // first byte); a body short enough to live inside the string holds none.
    size_t bodyBytes() const
    {
        const size_t held = parser_ ? parser_->get().body().capacity() : 0;
        return held > std::string().capacity() ? held : 0;
    }

    // Frees the request's body once it has been used; the head stays readable.
    void releaseBody();
    // Keeps bytes that came while the request was being answered, after those kept already; they
    // are read from next() on.
    void keep(const char* data, size_t size) { pending_.append(data, size); }
    // Starts the next request of the connection with the bytes kept after the last one.
    void next();
    // Drops the request and every byte kept (the connection is closing).
    void discard();

private:
    void freshParser();
    void parse();
    void refuse(int status, const QString& message);
    void refuseFor(boost::system::error_code ec);
    void checkFraming();

    size_t bodyLimit_;
    std::optional<boost::beast::http::request_parser<boost::beast::http::string_body>> parser_;
    std::string pending_;  // bytes taken but not yet parsed (an incomplete head, a chunk's start)
    std::optional<Refusal> refusal_;
};
