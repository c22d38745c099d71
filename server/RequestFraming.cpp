/*
 * Sets a parser's caps before a read, judges the header once it is parsed, and turns a failed read
 * into silence, a refusal or an unexpected error. The three steps share no state beyond the parser
 * and the limits passed in.
 */
#include "server/RequestFraming.h"

#include <boost/asio/error.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/field.hpp>
#include <cstdint>

namespace server {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;

std::size_t ReadBufferLimit(const ConnectionLimits& limits) {
    return limits.maxHeaderBytes + 8 * 1024;
}

void ApplyLimits(RequestParser& parser, const ConnectionLimits& limits) {
    parser.header_limit(static_cast<std::uint32_t>(limits.maxHeaderBytes));
    parser.body_limit(limits.maxBodyBytes);
}

std::optional<Problem> HeaderProblem(const RequestParser& parser, std::size_t headerBytes,
                                     const ConnectionLimits& limits) {
    // A header of exactly maxHeaderBytes passes.
    if (headerBytes > limits.maxHeaderBytes) {
        return Problem::HeadersTooLarge;
    }
    const auto& header = parser.get();
    // Beast writes HTTP/1.1 as 11, so a 1.0 request may come without Host.
    if (header.version() >= 11 && header.count(http::field::host) != 1) {
        return Problem::BadRequest;
    }
    // "gzip, chunked" passes; "gzip" alone or "chunked, gzip" is refused.
    if (header.count(http::field::transfer_encoding) > 0 && !parser.chunked()) {
        return Problem::BadRequest;
    }
    return std::nullopt;
}

ReadFailure ClassifyReadError(beast::error_code ec, const RequestParser& parser) {
    using Kind = ReadFailure::Kind;
    if (ec == http::error::end_of_stream || ec == net::error::operation_aborted ||
        ec == beast::error::timeout || ec == net::error::eof || ec == net::error::connection_reset) {
        return {Kind::Gone, std::nullopt};
    }
    if (ec == http::error::header_limit || (ec == http::error::buffer_overflow && !parser.is_header_done())) {
        return {Kind::Refused, Problem::HeadersTooLarge};
    }
    if (ec == http::error::body_limit) {
        return {Kind::Refused, Problem::BodyTooLarge};
    }
    // Matches every remaining error of Beast's HTTP category, so the specific cases above must be
    // tested first or they would all become BadRequest.
    if (ec.category() == http::make_error_code(http::error::bad_target).category()) {
        return {Kind::Refused, Problem::BadRequest};
    }
    return {Kind::Unexpected, std::nullopt};
}

}  // namespace server
