/*
 * Sends blocking HTTP/1.1 requests over a connection kept between calls. SendAuthorized adds one
 * header and goes through Send, which hands the request to Exchange and decides whether a failure
 * gets a second attempt. Exchange connects when there is no connection, writes, reads and copies
 * the response into an HttpResult. An empty connection_ tells the next exchange to connect first;
 * a failure or a closing server leaves it empty.
 */
#include "support/HttpTestClient.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

namespace kftest {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;

// `stream` refers to `io`, so `io` must be declared first and destroyed last. `buffer` lives as
// long as the connection because a read may take in bytes beyond the current response.
struct HttpTestClient::Connection {
    net::io_context io;
    beast::tcp_stream stream{io};
    beast::flat_buffer buffer;
};

HttpTestClient::HttpTestClient(std::string host, std::uint16_t port) : host_(std::move(host)), port_(port) {}
HttpTestClient::~HttpTestClient() = default;

common::Result<HttpResult> HttpTestClient::SendAuthorized(std::string_view method, std::string_view target,
                                                          std::string_view token, std::string_view body) {
    return Send(method, target, body, {{"Authorization", std::string(token)}});
}

common::Result<HttpResult> HttpTestClient::Send(std::string_view method, std::string_view target,
                                                std::string_view body, const HeaderList& headers) {
    // Noted before Exchange runs, since Exchange itself fills or clears connection_. A failure on
    // a connection opened just now is returned without a retry.
    const bool reused = connection_ != nullptr;
    auto result = Exchange(method, target, body, headers);
    if (!result.ok() && reused) {
        // The server may have closed the kept-alive connection in between: one fresh try.
        connection_.reset();
        return Exchange(method, target, body, headers);
    }
    return result;
}

common::Result<HttpResult> HttpTestClient::Exchange(std::string_view method, std::string_view target,
                                                    std::string_view body, const HeaderList& headers) {
    try {
        if (!connection_) {
            auto fresh = std::make_unique<Connection>();
            net::ip::tcp::resolver resolver(fresh->io);
            fresh->stream.expires_after(timeout_);
            fresh->stream.connect(resolver.resolve(host_, std::to_string(port_)));
            connection_ = std::move(fresh);
        }
        http::request<http::string_body> request;
        request.method_string(std::string(method));
        request.target(std::string(target));
        request.version(11);
        request.set(http::field::host, host_ + ":" + std::to_string(port_));
        request.set(http::field::content_type, "application/json");
        // Set after the defaults, so a caller's "Content-Type" or "Host" replaces the one above.
        for (const auto& [name, value] : headers) {
            request.set(name, value);
        }
        request.body() = std::string(body);
        request.prepare_payload();
        connection_->stream.expires_after(timeout_);
        http::write(connection_->stream, request);

        http::response_parser<http::string_body> parser;
        parser.body_limit(64 * 1024 * 1024);
        // A HEAD response may announce a Content-Length but carries no body; without the skip the
        // parser would wait for bytes that never come.
        if (method == "HEAD") {
            parser.skip(true);
        }
        http::read(connection_->stream, connection_->buffer, parser);
        auto response = parser.release();
        HttpResult result;
        result.status = static_cast<int>(response.result_int());
        result.body = std::move(response.body());
        for (const auto& field : response) {
            std::string name(field.name_string());
            for (auto& c : name) {
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            }
            // When a field name is repeated, the last value stays.
            result.headers[name] = std::string(field.value());
        }
        if (!response.keep_alive()) {
            connection_.reset();
        }
        return result;
    } catch (const std::exception& e) {
        connection_.reset();
        return common::Error{std::string(method) + " " + std::string(target) + ": " + e.what()};
    }
}

}  // namespace kftest
