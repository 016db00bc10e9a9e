// Request parsing on Beast's parser with the service's framing rules (HttpRequestReader.h).
#include "server/HttpRequestReader.h"

#include <boost/beast/core/buffers_range.hpp>
#include <boost/beast/http/error.hpp>

namespace http = boost::beast::http;

HttpRequestReader::HttpRequestReader(size_t bodyLimit) : bodyLimit_(bodyLimit) { next(); }

void HttpRequestReader::next()
{
    parser_.reset();
    parser_.emplace();
    parser_->header_limit(std::uint32_t(kHeaderLimit));
    parser_->body_limit(bodyLimit_);
    parser_->eager(true);
    refusal_.reset();
    headerChecked_ = false;
    if (!pending_.empty()) parse();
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
    headerChecked_ = true;
    const auto& fields = parser_->get();
    const bool hasLength = fields.count(http::field::content_length) > 0;
    const bool hasCoding = fields.count(http::field::transfer_encoding) > 0;
    if (hasLength && hasCoding) return refuse(400, QStringLiteral("Petición HTTP mal formada: Content-Length junto a Transfer-Encoding"));
    if (hasCoding && !parser_->chunked())
        return refuse(400, QStringLiteral("Petición HTTP mal formada: Transfer-Encoding no admitido"));
    if (fields.count(http::field::content_length) > 1)
        return refuse(400, QStringLiteral("Petición HTTP mal formada: Content-Length repetido"));
}

void HttpRequestReader::parse()
{
    while (!pending_.empty() && !parser_->is_done()) {
        boost::system::error_code ec;
        const size_t used = parser_->put(boost::asio::buffer(pending_.data(), pending_.size()), ec);
        pending_.erase(0, used);
        if (ec == http::error::need_more) {
            if (pending_.size() > kHeaderLimit + 4096) return refuse(400, QStringLiteral("Petición HTTP mal formada: cabecera demasiado larga"));
            break;
        }
        if (ec == http::error::body_limit) return refuse(413, QStringLiteral("La petición es demasiado grande"));
        if (ec == http::error::header_limit) return refuse(400, QStringLiteral("Petición HTTP mal formada: cabecera demasiado larga"));
        if (ec == http::error::bad_content_length) return refuse(400, QStringLiteral("Petición HTTP mal formada: Content-Length no válido"));
        if (ec) return refuse(400, QStringLiteral("Petición HTTP mal formada (%1)").arg(QString::fromStdString(ec.message())));
        if (parser_->is_header_done() && !headerChecked_) {
            checkFraming();
            if (refusal_) return;
        }
        if (used == 0) break;
    }
}
