#pragma once
// How a connection frames the requests it reads: the parser with the configured caps, the rules it
// enforces on top of Beast's own (one Host, a body that ends by Content-Length or a final chunked
// coding), and what a failed read means for the client. Shared by HttpConnection and the framing
// fuzz target, so both read bytes the same way; no socket here. Pure functions, any thread.
#include <boost/beast/core/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>
#include <cstddef>
#include <optional>

#include "server/Problem.h"
#include "server/Settings.h"

namespace server {

using RequestParser = boost::beast::http::request_parser<boost::beast::http::string_body>;

// Room for a whole header plus what follows it in one read. Everything the parser has not yet
// consumed sits in the read buffer (a chunk-size line with its extensions, a trailer section), so
// this cap bounds what one client can make a connection hold besides the body.
std::size_t ReadBufferLimit(const ConnectionLimits& limits);

// A fresh parser's caps on the header and the body.
void ApplyLimits(RequestParser& parser, const ConnectionLimits& limits);

// After the header, `headerBytes` of it: why the request may not be read on, if it may not. The
// header cap holds exactly, however the bytes arrived (Beast's own check lets a header a little
// over it pass when it comes in one piece). HTTP/1.1 wants exactly one Host. A Transfer-Encoding
// whose last coding is not chunked leaves the body's end unknown: reading on would take the body
// for a next request, so it is refused.
std::optional<Problem> HeaderProblem(const RequestParser& parser, std::size_t headerBytes,
                                     const ConnectionLimits& limits);

// What a failed read of a request means.
struct ReadFailure {
    enum class Kind {
        Gone,        // the client left, went quiet past the deadline, or the wait was cancelled
        Refused,     // the client broke a rule or a cap: `problem` is the reply, then the close
        Unexpected,  // anything else: logged, then the close
    };
    Kind kind = Kind::Unexpected;
    std::optional<Problem> problem;
};
ReadFailure ClassifyReadError(boost::beast::error_code ec, const RequestParser& parser);

}  // namespace server
