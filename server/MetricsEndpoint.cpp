/*
 * Serves the metrics text over plain HTTP from one background thread. Start binds, queues the
 * first accept and launches the thread that runs io_; each accepted socket goes to a Scrape, which
 * alternates Read and Answer there. A Scrape is kept alive only by the pointer in its pending
 * handler, so it ends when no further operation is started.
 */
#include "server/MetricsEndpoint.h"

#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "server/Routes.h"

namespace server {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;
using tcp = boost::asio::ip::tcp;
using namespace std::chrono_literals;

// One scrape connection: requests answered in turn until the client closes or goes quiet.
class Scrape : public std::enable_shared_from_this<Scrape> {
public:
    Scrape(tcp::socket socket, const ServerMetrics& metrics)
        : stream_(std::move(socket)), metrics_(metrics) {}

    void Read() {
        // Clears the last request's fields and body. buffer_ is kept, as it may already hold the
        // start of the next request.
        request_ = {};
        // Answer sets no deadline of its own, so these 5 seconds cover waiting for the request,
        // reading it and writing its reply.
        stream_.expires_after(5s);
        http::async_read(stream_, buffer_, request_,
                         [self = shared_from_this()](beast::error_code ec, std::size_t) {
                             if (!ec) {
                                 self->Answer();
                             }
                         });
    }

private:
    void Answer() {
        reply_ = {};
        reply_.version(request_.version());
        reply_.keep_alive(request_.keep_alive());
        const std::string_view target(request_.target().data(), request_.target().size());
        const bool metricsPath = TargetPath(target) == "/metrics";
        if (!metricsPath) {
            reply_.result(http::status::not_found);
            reply_.set(http::field::content_type, "text/plain; charset=utf-8");
            reply_.body() = "only /metrics here\n";
        } else if (request_.method() != http::verb::get && request_.method() != http::verb::head) {
            reply_.result(http::status::method_not_allowed);
            reply_.set(http::field::allow, "GET, HEAD");
        } else {
            reply_.result(http::status::ok);
            reply_.set(http::field::content_type, "text/plain; version=0.0.4; charset=utf-8");
            reply_.body() = metrics_.Render();
        }
        // Sets Content-Length from the body, so it must come before the body is cleared: a HEAD
        // for an unknown path announces 19 bytes and sends none.
        reply_.prepare_payload();
        if (request_.method() == http::verb::head) {
            reply_.body().clear();
        }
        // The write refers to reply_ until it completes, which is why the reply is a member and
        // not a local.
        http::async_write(stream_, reply_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            if (!ec && self->reply_.keep_alive()) {
                self->Read();
            }
        });
    }

    beast::tcp_stream stream_;
    const ServerMetrics& metrics_;
    beast::flat_buffer buffer_;
    http::request<http::string_body> request_;
    http::response<http::string_body> reply_;
};

}  // namespace

MetricsEndpoint::MetricsEndpoint(const ServerMetrics& metrics) : metrics_(metrics) {}

MetricsEndpoint::~MetricsEndpoint() {
    Stop();
}

common::Status MetricsEndpoint::Start(const std::string& host, std::uint16_t port) {
    try {
        // Takes numeric addresses only; a host name throws and comes back as the error below.
        const tcp::endpoint endpoint(boost::asio::ip::make_address(host), port);
        acceptor_.open(endpoint.protocol());
        acceptor_.set_option(boost::asio::socket_base::reuse_address(true));
        acceptor_.bind(endpoint);
        acceptor_.listen();
    } catch (const std::exception& e) {
        return common::Error{"cannot listen for metrics on " + host + ":" + std::to_string(port) + ": " +
                             e.what()};
    }
    // Queued before the thread starts, because run returns as soon as it finds no work.
    Accept();
    thread_ = std::thread([this] { io_.run(); });
    return {};
}

// Asks the socket, so a requested port 0 shows as the port assigned. Brackets part an IPv6 address
// from the port, as in [::1]:9100.
std::string MetricsEndpoint::BoundAddress() const {
    boost::system::error_code ec;
    const auto endpoint = acceptor_.local_endpoint(ec);
    if (ec) {
        return "?";
    }
    const auto address = endpoint.address();
    return (address.is_v6() ? "[" + address.to_string() + "]" : address.to_string()) + ":" +
           std::to_string(endpoint.port());
}

// Does nothing before a successful Start or on a second call, so the destructor may follow an
// explicit Stop.
void MetricsEndpoint::Stop() {
    if (thread_.joinable()) {
        io_.stop();
        thread_.join();
    }
}

void MetricsEndpoint::Accept() {
    acceptor_.async_accept([this](boost::system::error_code ec, tcp::socket socket) {
        if (ec == boost::asio::error::operation_aborted) {
            return;
        }
        if (ec) {  // out of descriptors: try again shortly rather than spin
            retry_.expires_after(100ms);
            retry_.async_wait([this](boost::system::error_code waited) {
                if (!waited) {
                    Accept();
                }
            });
            return;
        }
        // Read only starts the exchange, so the next accept is queued at once and a slow client
        // does not hold up others.
        std::make_shared<Scrape>(std::move(socket), metrics_)->Read();
        Accept();
    });
}

}  // namespace server
