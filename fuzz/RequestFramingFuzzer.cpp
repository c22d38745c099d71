// The HTTP framing layer: bytes from a client, read into requests exactly as a connection reads
// them (Beast's parser with the configured caps, the server's own framing rules, the same read
// buffer), without a socket. The first byte of an input picks how the rest arrives: in pieces of
// one byte up to the whole input at once. Beside the crash and sanitizer checks, the requests a
// connection would answer must not depend on how the bytes were cut: a difference is a way to
// make the server and a proxy in front of it see different requests. An accepted request keeps
// to the caps, and every length it carries (the same one repeated is allowed) is that of its body.
#include <algorithm>
#include <charconv>
// Beast 1.74's chunk parser asserts, in builds with assertions, that a last chunk it comes back
// to has at least five bytes buffered, which a client that sends the end of a chunked body in
// small pieces breaks; the code itself reads such cuts right (shipped builds have no assertions).
// This target's copy of the parser is built as shipped, so that the fuzzer gets past that cut.
#define BOOST_DISABLE_ASSERTS 1
#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "server/RequestFraming.h"

namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;

// A client that sends `bytes` in pieces of at most `piece` bytes, then closes.
class PiecewiseStream {
public:
    PiecewiseStream(std::string_view bytes, std::size_t piece) : bytes_(bytes), piece_(piece) {}

    template <class MutableBuffers>
    std::size_t read_some(const MutableBuffers& buffers, beast::error_code& ec) {
        if (bytes_.empty()) {
            ec = net::error::eof;
            return 0;
        }
        ec = {};
        const std::size_t room = net::buffer_size(buffers);
        const std::size_t n = std::min({piece_, room, bytes_.size()});
        net::buffer_copy(buffers, net::buffer(bytes_.data(), n));
        bytes_.remove_prefix(n);
        return n;
    }
    template <class MutableBuffers>
    std::size_t read_some(const MutableBuffers& buffers) {
        beast::error_code ec;
        const std::size_t n = read_some(buffers, ec);
        if (ec) {
            throw beast::system_error(ec);
        }
        return n;
    }

private:
    std::string_view bytes_;
    std::size_t piece_;
};

// A Content-Length value may list the same length more than once ("5, 5"), as may several
// Content-Length fields: every one must be the length of the body read.
bool EveryLengthIs(std::string_view value, std::size_t length) {
    for (;;) {
        const auto comma = value.find(',');
        std::string_view item = value.substr(0, comma);
        while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) {
            item.remove_prefix(1);
        }
        while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) {
            item.remove_suffix(1);
        }
        std::uint64_t listed = 0;
        const auto [end, error] = std::from_chars(item.data(), item.data() + item.size(), listed);
        if (error != std::errc{} || end != item.data() + item.size() || listed != length) {
            return false;
        }
        if (comma == std::string_view::npos) {
            return true;
        }
        value.remove_prefix(comma + 1);
    }
}

// What a connection makes of the bytes: one line per request it would answer, and how it ends.
std::vector<std::string> Frame(std::string_view bytes, std::size_t piece,
                               const server::ConnectionLimits& limits) {
    std::vector<std::string> seen;
    PiecewiseStream stream(bytes, piece);
    beast::flat_buffer buffer(server::ReadBufferLimit(limits));
    for (;;) {
        server::RequestParser parser;
        server::ApplyLimits(parser, limits);
        beast::error_code ec;
        const std::size_t headerBytes = http::read_header(stream, buffer, parser, ec);
        if (!ec && server::HeaderProblem(parser, headerBytes, limits)) {
            seen.push_back("ended: " + std::to_string(static_cast<int>(server::ReadFailure::Kind::Refused)));
            break;
        }
        if (!ec) {
            http::read(stream, buffer, parser, ec);
        }
        if (ec) {
            const server::ReadFailure failure = server::ClassifyReadError(ec, parser);
            // Which refusal it is may depend on the cut (a header both over the cap and malformed
            // is refused for whichever the parser sees first); that it is refused may not.
            seen.push_back("ended: " + std::to_string(static_cast<int>(failure.kind)));
            break;
        }
        if (buffer.size() > server::ReadBufferLimit(limits)) {
            std::abort();
        }
        const auto message = parser.release();
        if (message.body().size() > limits.maxBodyBytes) {
            std::abort();
        }
        const bool chunked = message.chunked();
        for (const auto& field : message) {
            if (field.name() == http::field::content_length) {
                if (chunked || !EveryLengthIs(std::string_view(field.value().data(), field.value().size()),
                                              message.body().size())) {
                    std::abort();  // a second way to frame the body, or one the body does not match
                }
            }
        }
        seen.push_back(std::string(message.method_string()) + " " + std::string(message.target()) + " " +
                       std::to_string(message.body().size()) + (chunked ? " chunked" : ""));
        if (!message.keep_alive()) {
            break;
        }
    }
    return seen;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    static const server::ConnectionLimits limits{};
    static constexpr std::size_t kPieces[] = {1, 2, 3, 7, 64, 511, 4096, 65536};
    const std::size_t piece = kPieces[data[0] % std::size(kPieces)];
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    const auto inPieces = Frame(bytes, piece, limits);
    const auto atOnce = Frame(bytes, bytes.size() + 1, limits);
    if (inPieces != atOnce) {
        std::fprintf(stderr, "in pieces of %zu bytes:\n", piece);
        for (const auto& line : inPieces) {
            std::fprintf(stderr, "  %s\n", line.c_str());
        }
        std::fprintf(stderr, "at once:\n");
        for (const auto& line : atOnce) {
            std::fprintf(stderr, "  %s\n", line.c_str());
        }
        std::abort();
    }
    return 0;
}
