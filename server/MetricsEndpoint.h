#pragma once
// GET /metrics in Prometheus' text format on an address of its own (--metrics-listen), never on
// the public port: one thread of its own, so a scrape neither waits for nor slows the API. Each
// connection gets five seconds to ask and be answered. Start and Stop on the owning thread.
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <memory>
#include <string>
#include <thread>

#include "common/Result.h"
#include "server/ServerMetrics.h"

namespace server {

class MetricsEndpoint {
public:
    explicit MetricsEndpoint(const ServerMetrics& metrics);
    ~MetricsEndpoint();

    // "HOST:PORT" (port 0 picks one); listens and starts the thread.
    common::Status Start(const std::string& host, std::uint16_t port);
    std::string BoundAddress() const;
    void Stop();

private:
    void Accept();

    const ServerMetrics& metrics_;
    boost::asio::io_context io_;
    boost::asio::ip::tcp::acceptor acceptor_{io_};
    boost::asio::steady_timer retry_{io_};
    std::thread thread_;
};

}  // namespace server
