// Request parsing on Beast's parser with the service's framing rules (HttpRequestReader.h).
#include "server/HttpRequestReader.h"

#include <algorithm>

#include <boost/beast/core/string.hpp>
#include <boost/beast/http/error.hpp>

namespace http = boost::beast::http;

HttpRequestReader::HttpRequestReader(size_t bodyLimit) : bodyLimit_(bodyLimit) { next(); }

void HttpRequestReader::freshParser()
{
    parser_.reset();
    parser_.emplace();
    parser_->header_limit(std::uint32_t(kHeaderLimit));
    parser_->body_limit(bodyLimit_);
    parser_->eager(true);
}

void HttpRequestReader::next()
{
    freshParser();
    refusal_.reset();
    if (!pending_.empty()) parse();
}

void HttpRequestReader::releaseBody()
{
    if (parser_) std::string().swap(parser_->get().body());
}

void HttpRequestReader::discard()
{
    pending_.clear();
    pending_.shrink_to_fit();
    next();
}

bool HttpRequestReader::awaitsContinue() const
{
    return parser_ && parser_->is_header_done() && !parser_->is_done() && !refusal_ &&
           boost::beast::iequals(parser_->get()[http::field::expect], "100-continue");
}

bool HttpRequestReader::feed(const char* data, size_t size)
{
    if (complete() || refusal_) return false;
    pending_.append(data, size);
    parse();
    return !complete() && !refusal_;
}

void HttpRequestReader::refuse(int status, const QString& message)
{
    refusal_ = Refusal{status, message};
    pending_.clear();
}

// What Beast accepts but the service does not: a request must say how long its body is in one
// way only, and in a way the service reads.
void HttpRequestReader::checkFraming()
{
    const auto& fields = parser_->get();
    const bool hasLength = fields.count(http::field::content_length) > 0;
    const bool hasCoding = fields.count(http::field::transfer_encoding) > 0;
    if (hasLength && hasCoding) return refuse(400, QStringLiteral("Petición HTTP mal formada: Content-Length junto a Transfer-Encoding"));
    if (hasCoding) {
        // chunked alone: a body coded otherwise (gzip, ...) is not read, and Beast takes any
        // list that ends in chunked.
        const auto coding = fields[http::field::transfer_encoding];
        if (fields.count(http::field::transfer_encoding) > 1 || !boost::beast::iequals(coding, "chunked"))
            return refuse(400, QStringLiteral("Petición HTTP mal formada: Transfer-Encoding no admitido"));
    }
    if (fields.count(http::field::content_length) > 1)
        return refuse(400, QStringLiteral("Petición HTTP mal formada: Content-Length repetido"));
}

// What a parser error means to the client.
void HttpRequestReader::refuseFor(boost::system::error_code ec)
{
    if (ec == http::error::body_limit) return refuse(413, QStringLiteral("La petición es demasiado grande"));
    if (ec == http::error::header_limit) return refuse(400, QStringLiteral("Petición HTTP mal formada: cabecera demasiado larga"));
    if (ec == http::error::bad_content_length) return refuse(400, QStringLiteral("Petición HTTP mal formada: Content-Length no válido"));
    refuse(400, QStringLiteral("Petición HTTP mal formada (%1)").arg(QString::fromStdString(ec.message())));
}

void HttpRequestReader::parse()
{
    if (!parser_->is_header_done()) {
        // The head is read again from its first byte by a fresh parser each time bytes come,
        // so that a bad line is refused as soon as it is complete (Beast's parser, once it has
        // needed more, waits for the end of the whole head), however the bytes were cut.
        freshParser();
        size_t taken = 0;
        boost::system::error_code ec;
        while (!parser_->is_header_done() && !ec) {
            const size_t used = parser_->put(boost::asio::buffer(pending_.data() + taken, pending_.size() - taken), ec);
            taken += used;
            if (used == 0 && !ec) break;
        }
        if (!parser_->is_header_done()) {
            if (ec && ec != http::error::need_more) return refuseFor(ec);
            if (pending_.size() > kHeaderLimit) refuse(400, QStringLiteral("Petición HTTP mal formada: cabecera demasiado larga"));
            return;
        }
        // The parser may have read on into the body (it is eager): those bytes are its now.
        pending_.erase(0, taken);
        checkFraming();
        if (refusal_) return;
        if (ec && ec != http::error::need_more) return refuseFor(ec);
    }
    while (!pending_.empty() && !parser_->is_done()) {
        // A chunked body grows as it comes; it grows by doubling, but never past the limit
        // (the string would otherwise take up to twice the limit just before refusing it).
        std::string& body = parser_->get().body();
        if (parser_->chunked() && body.capacity() < body.size() + pending_.size())
            body.reserve(std::min(bodyLimit_, std::max(2 * body.capacity(), body.size() + pending_.size())));
        boost::system::error_code ec;
        const size_t used = parser_->put(boost::asio::buffer(pending_.data(), pending_.size()), ec);
        pending_.erase(0, used);
        if (ec == http::error::need_more) break;
        if (ec) return refuseFor(ec);
        if (used == 0) break;
    }
}
