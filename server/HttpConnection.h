#pragma once
// One client connection: reads HTTP/1.1 requests one after another (keep-alive), hands each to the
// RequestDispatcher and writes the reply. All of a connection's own work runs on the one thread of
// the io_context its socket belongs to; a request handled on a work pool has its reply posted back
// to that io_context. Framing follows HTTP/1.1 strictly (one Host; a body ends by Content-Length or
// a final chunked coding, else 400), everything a client can make it hold is capped (header, read
// buffer, body), and an error reply is followed by a bounded drain of the input before the close,
// so the client reads the reply. Owned by the shared_ptrs of its pending operations; the server
// only keeps a registry to stop idle ones.
#include <spdlog/logger.h>
#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "server/AccessLog.h"
#include "server/ApiHandler.h"
#include "server/BodyBudget.h"
#include "server/RequestDispatcher.h"
#include "server/Settings.h"

namespace server {

class ConnectionBase;

// What every connection shares: owned by the HttpServer, which outlives all connections.
struct ConnectionContext {
    RequestDispatcher& dispatcher;
    const ConnectionLimits& limits;
    const std::vector<std::string>& trustedProxies;
    AccessLog* accessLog;  // may be null: no access log
    std::shared_ptr<spdlog::logger> errorLog;
    std::atomic<bool>& shuttingDown;
    BodyBudget& bodyBudget;
    std::function<void(ConnectionBase*)> registerConnection;
    std::function<void(ConnectionBase*)> unregisterConnection;
};

class ConnectionBase : public std::enable_shared_from_this<ConnectionBase> {
public:
    virtual ~ConnectionBase() = default;
    virtual void Start() = 0;
    // Called by the server when it begins shutting down (from any thread): an idle connection (or
    // one still in its TLS handshake) closes at once, one whose request header has partly arrived
    // gets a second to finish it, one with a request under way answers it with "Connection: close"
    // first.
    virtual void Stop() = 0;
};

// A plain TCP connection, or a TLS one when `tls` is not null.
std::shared_ptr<ConnectionBase> MakeConnection(boost::asio::ip::tcp::socket socket,
                                               boost::asio::ssl::context* tls, ConnectionContext& context);

}  // namespace server
