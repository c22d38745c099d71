#pragma once
// The HTTP(S) front end: listens, accepts, and runs the connections on a pool of threads, one
// io_context per thread. Every thread accepts from the one listening socket (each through its own
// descriptor of it), and takes what waits in the listen queue in one go, so a storm of connections
// is taken in as fast as the least busy thread comes round; each accepted connection goes to the
// next context in turn and stays on that thread, so its path needs no strand or lock. On SIGTERM or SIGINT
// (or BeginShutdown) it stops accepting, closes idle connections (a header partly received gets a second to
// finish), lets requests already under way finish (their replies carry "Connection: close"), and returns from
// Run once the last connection is gone or the grace period is over. SIGHUP runs the action given to OnHangup
// (reopening the access log) and nothing else. A failing accept (out of descriptors) is retried after a pause
// that doubles from 50 ms to 1 s (the pause is shared by the threads), and reported at most once a second
// with a count. Listen, OnHangup and Run are called from the thread that owns the server; BeginShutdown from
// any thread.
#include <spdlog/logger.h>
#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "common/Result.h"
#include "server/HttpConnection.h"
#include "server/RequestDispatcher.h"
#include "server/Settings.h"
#include "server/TlsContexts.h"

namespace server {

class HttpServer {
public:
    HttpServer(const ServeSettings& settings, RequestDispatcher& dispatcher,
               std::shared_ptr<spdlog::logger> accessLog, std::shared_ptr<spdlog::logger> errorLog);
    ~HttpServer();

    // Binds the listening socket (and loads the TLS certificate when one is set).
    common::Status Listen();
    // The bound address, e.g. "127.0.0.1:8080" (the real port when 0 was asked for).
    std::string BoundAddress() const;
    bool UsesTls() const { return tls_ != nullptr; }
    // Runs `action` on the control thread at every SIGHUP. Call before Run.
    void OnHangup(std::function<void()> action) { onHangup_ = std::move(action); }
    // Runs `action` on the control thread once, when shutdown begins. Call before Run.
    void OnShutdown(std::function<void()> action) { onShutdown_ = std::move(action); }
    // Reads the TLS certificate and key again for the connections accepted from now on; on a
    // fault the current ones stay. Nothing to do without TLS. Control thread (OnHangup's action).
    common::Status ReloadTls();
    // Counts every reply and reports the open connections to `metrics`. Call before Run.
    void UseMetrics(ServerMetrics& metrics);

    // Serves until shut down; returns true when the shutdown was clean (no request cut off).
    bool Run();
    void BeginShutdown();

private:
    // Accepts on one context's thread.
    struct Listener {
        explicit Listener(boost::asio::io_context& io) : context(io), acceptor(io), retry(io) {}
        boost::asio::io_context& context;
        boost::asio::ip::tcp::acceptor acceptor;
        boost::asio::steady_timer retry;
    };

    void Accept(Listener& listener);
    void OnAccepted(Listener& listener, boost::system::error_code ec, boost::asio::ip::tcp::socket socket);
    // Takes the connections still waiting in the listen queue, up to a bound, after one accept.
    void TakeWaiting(Listener& listener);
    void StartConnection(boost::asio::ip::tcp::socket socket);
    // The context a connection accepted by `listener` is served on.
    boost::asio::io_context& ContextFor(Listener& listener);
    boost::asio::io_context& NextContext();
    void AcceptedAgain();
    void RetryAcceptLater(Listener& listener, const boost::system::error_code& ec);
    void WaitForHangup();
    void FlushAccessLog();
    void ShutdownOnControl();
    // Lets every context's run return once its remaining work is done (control thread only).
    void ReleaseContexts();
    void Register(ConnectionBase* connection);
    void Unregister(ConnectionBase* connection);

    const ServeSettings& settings_;
    std::shared_ptr<spdlog::logger> errorLog_;
    int threads_ = 1;
    std::unique_ptr<TlsContexts> tls_;
    std::atomic<bool> shuttingDown_ = false;
    BodyBudget bodyBudget_;
    std::atomic<bool> cutOff_ = false;
    std::mutex connectionsLock_;
    std::unordered_set<ConnectionBase*> connections_;
    std::unique_ptr<AccessLog> accessLog_;  // null: no access log
    ConnectionContext context_;
    std::function<void()> onHangup_;
    std::function<void()> onShutdown_;
    // Accept failures in a row on any thread: the current pause, and those not yet logged.
    std::mutex acceptFailuresLock_;
    std::chrono::milliseconds acceptPause_{0};
    std::size_t unreportedAcceptFailures_ = 0;
    std::chrono::steady_clock::time_point lastAcceptReport_{};
    // Every thread accepts from one shared socket (no port groups on this system), set by Listen.
    bool sharedQueue_ = false;

    // Destroyed first (see the destructor): the io_contexts may still hold connections, which
    // unregister through context_ as they go.
    struct Io {
        explicit Io(int threads);
        using Executor = boost::asio::io_context::executor_type;
        // One per worker thread; contexts[0] is run by the thread that calls Run and also holds
        // the signal watcher and the grace timer (the control thread).
        std::vector<std::unique_ptr<boost::asio::io_context>> contexts;
        // Keep the contexts of threads without connections running until shutdown.
        std::vector<boost::asio::executor_work_guard<Executor>> keepRunning;
        std::atomic<std::size_t> nextContext = 0;  // round-robin over the contexts
        // One per context, each a listening socket of its own on the same port (or, where the
        // system has no port groups, a descriptor of the one socket); used only by its context's
        // thread (and the control thread at shutdown, after a post).
        std::vector<std::unique_ptr<Listener>> listeners;
        boost::asio::signal_set signals;
        boost::asio::signal_set hangup;
        boost::asio::steady_timer grace;
        boost::asio::io_context& Control() { return *contexts.front(); }
    };
    std::unique_ptr<Io> io_;
};

}  // namespace server
