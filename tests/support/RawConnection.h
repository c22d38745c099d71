#pragma once
// A raw TCP connection to a server on 127.0.0.1 for writing exactly the bytes a test wants,
// broken ones included, and reading what comes back. One test thread.
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>

namespace kftest {

class RawConnection {
public:
    explicit RawConnection(std::uint16_t port) : socket_(io_) {
        socket_.connect(boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), port));
    }
    void Write(std::string_view bytes) {
        boost::asio::write(socket_, boost::asio::buffer(bytes.data(), bytes.size()));
    }
    // Writes what it can; false once the server has closed or reset the connection.
    bool TryWrite(std::string_view bytes) {
        boost::system::error_code ec;
        boost::asio::write(socket_, boost::asio::buffer(bytes.data(), bytes.size()), ec);
        return !ec;
    }
    // Everything until the server closes the connection (bounded by `limit`).
    std::string ReadUntilClosed(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        std::string received;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        socket_.non_blocking(true);
        char chunk[4096];
        while (std::chrono::steady_clock::now() < deadline) {
            boost::system::error_code ec;
            const auto n = socket_.read_some(boost::asio::buffer(chunk), ec);
            if (ec == boost::asio::error::would_block) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                continue;
            }
            if (ec) {
                closed_ = true;
                break;
            }
            received.append(chunk, n);
        }
        socket_.non_blocking(false);
        return received;
    }
    // One HTTP response (status line, headers, body), leaving the connection open. A reply to
    // HEAD has no body whatever its Content-Length says: pass `toHead`.
    std::string ReadResponse(bool toHead = false) {
        namespace http = boost::beast::http;
        http::response_parser<http::string_body> parser;
        parser.skip(toHead);
        http::read(socket_, buffer_, parser);
        std::ostringstream text;
        text << parser.get();
        return text.str();
    }
    // Reads until what came since the last call holds `text` (returned whole, with anything after
    // it), or the server closes, or `limit` passes: for streams that stay open.
    std::string ReadUntil(std::string_view text, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        std::string received;
        char chunk[4096];
        while (received.find(text) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            boost::system::error_code ec;
            socket_.non_blocking(true);
            const auto n = socket_.read_some(boost::asio::buffer(chunk), ec);
            socket_.non_blocking(false);
            if (ec == boost::asio::error::would_block) {
                // Sleeps until bytes or the end arrive, or the deadline.
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now());
                pollfd wanted{socket_.native_handle(), POLLIN, 0};
                ::poll(&wanted, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
                continue;
            }
            if (ec) {
                closed_ = true;
                break;
            }
            received.append(chunk, n);
        }
        return received;
    }
    // Waits, reading nothing, until the server has sent something (or closed); false after `limit`.
    bool WaitReadable(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        pollfd wanted{socket_.native_handle(), POLLIN, 0};
        return ::poll(&wanted, 1, static_cast<int>(limit.count())) > 0;
    }
    bool Closed() const { return closed_; }

private:
    boost::asio::io_context io_;
    boost::asio::ip::tcp::socket socket_;
    boost::beast::flat_buffer buffer_;
    bool closed_ = false;
};

}  // namespace kftest
