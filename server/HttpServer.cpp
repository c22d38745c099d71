#include "server/HttpServer.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <thread>
#include <vector>

namespace server {

namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

constexpr std::chrono::milliseconds kFirstAcceptPause{50};
constexpr std::chrono::milliseconds kLongestAcceptPause{1000};
constexpr std::chrono::seconds kAcceptReportInterval{1};
// Connections taken from the listen queue in one go by a thread, before its other work has a turn.
constexpr int kAcceptBatch = 64;

using ReusePort = net::detail::socket_option::boolean<SOL_SOCKET, SO_REUSEPORT>;

std::vector<std::unique_ptr<net::io_context>> MakeContexts(int threads) {
    std::vector<std::unique_ptr<net::io_context>> contexts;
    contexts.reserve(static_cast<std::size_t>(threads));
    for (int i = 0; i < threads; ++i) {
        // Each context is run by exactly one thread.
        contexts.push_back(std::make_unique<net::io_context>(1));
    }
    return contexts;
}

}  // namespace

HttpServer::Io::Io(int threads)
    : contexts(MakeContexts(threads)),
      signals(Control(), SIGINT, SIGTERM),
      hangup(Control(), SIGHUP),
      grace(Control()) {
    keepRunning.reserve(contexts.size());
    listeners.reserve(contexts.size());
    for (auto& context : contexts) {
        keepRunning.push_back(net::make_work_guard(*context));
        listeners.push_back(std::make_unique<Listener>(*context));
    }
}

HttpServer::HttpServer(const ServeSettings& settings, RequestDispatcher& dispatcher,
                       std::shared_ptr<spdlog::logger> accessLog, std::shared_ptr<spdlog::logger> errorLog)
    : settings_(settings),
      errorLog_(errorLog),
      threads_(settings.threads > 0 ? settings.threads
                                    : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()))),
      bodyBudget_(settings.limits.bodyBudgetBytes),
      accessLog_(accessLog ? std::make_unique<AccessLog>(std::move(accessLog)) : nullptr),
      context_{dispatcher,
               settings.limits,
               settings.trustedProxies,
               accessLog_.get(),
               std::move(errorLog),
               shuttingDown_,
               bodyBudget_,
               [this](ConnectionBase* c) { Register(c); },
               [this](ConnectionBase* c) { Unregister(c); }},
      io_(std::make_unique<Io>(threads_)) {}

// reset() nulls the pointer before deleting the Io, so a connection destroyed here posts nothing
// to a dying context.
HttpServer::~HttpServer() {
    io_.reset();  // Unregister sees io_ empty while the contexts destroy what they still hold
}

common::Status HttpServer::Listen() {
    try {
        if (!settings_.tlsCertFile.empty() || !settings_.tlsKeyFile.empty()) {
            if (settings_.tlsCertFile.empty() || settings_.tlsKeyFile.empty()) {
                return common::Error{"--tls-cert and --tls-key go together"};
            }
            auto loaded = TlsContexts::Load(settings_.tlsCertFile, settings_.tlsKeyFile);
            if (!loaded.ok()) {
                return common::Error{loaded.error()};
            }
            tls_ = std::move(loaded).value();
        }
        tcp::resolver resolver(io_->Control());
        const auto results = resolver.resolve(settings_.listenHost, std::to_string(settings_.listenPort),
                                              tcp::resolver::passive | tcp::resolver::numeric_service);
        if (results.empty()) {
            return common::Error{"cannot resolve " + settings_.listenHost};
        }
        const tcp::endpoint endpoint = results.begin()->endpoint();
        auto& first = io_->listeners.front()->acceptor;
        first.open(endpoint.protocol());
        first.set_option(net::socket_base::reuse_address(true));
        // Bound before it may share its port: a port another process holds fails here as ever.
        first.bind(endpoint);
        boost::system::error_code shareEc;
        first.set_option(ReusePort(true), shareEc);
        first.listen(net::socket_base::max_listen_connections);
        first.non_blocking(true);  // the listen queue is drained until it would block
        const tcp::endpoint bound = first.local_endpoint();
        for (std::size_t i = 1; i < io_->listeners.size(); ++i) {
            auto& acceptor = io_->listeners[i]->acceptor;
            if (!shareEc) {
                // A listening socket of its own for each thread, in the first one's port group:
                // the kernel spreads new connections over their queues, so a storm has a queue
                // per thread to wait in and each thread accepts only what it serves.
                acceptor.open(bound.protocol());
                acceptor.set_option(net::socket_base::reuse_address(true));
                acceptor.set_option(ReusePort(true));
                acceptor.bind(bound);
                acceptor.listen(net::socket_base::max_listen_connections);
            } else {
                // No port groups here: the other threads accept from the same socket through
                // descriptors of their own; a duplicate shares the queue and the port.
                const int copy = ::fcntl(first.native_handle(), F_DUPFD_CLOEXEC, 0);
                if (copy < 0) {
                    return common::Error{std::string("cannot share the listening socket: ") +
                                         std::strerror(errno)};
                }
                acceptor.assign(endpoint.protocol(), copy);
            }
            acceptor.non_blocking(true);
        }
        sharedQueue_ = static_cast<bool>(shareEc);
    } catch (const std::exception& e) {
        return common::Error{std::string("cannot listen on ") + settings_.listenHost + ":" +
                             std::to_string(settings_.listenPort) + ": " + e.what()};
    }
    return {};
}

std::string HttpServer::BoundAddress() const {
    boost::system::error_code ec;
    const auto endpoint = io_->listeners.front()->acceptor.local_endpoint(ec);
    if (ec) {
        return "?";
    }
    const auto address = endpoint.address();
    const std::string host = address.is_v6() ? "[" + address.to_string() + "]" : address.to_string();
    return host + ":" + std::to_string(endpoint.port());
}

bool HttpServer::Run() {
    io_->signals.async_wait([this](boost::system::error_code ec, int signal) {
        if (!ec) {
            errorLog_->info("received signal {}", signal);
            ShutdownOnControl();
        }
    });
    WaitForHangup();
    for (auto& listener : io_->listeners) {
        net::post(listener->context, [this, listener = listener.get()] { Accept(*listener); });
    }

    std::vector<std::thread> workers;
    workers.reserve(io_->contexts.size() - 1);
    for (std::size_t i = 1; i < io_->contexts.size(); ++i) {
        workers.emplace_back([this, context = io_->contexts[i].get()] {
            context->run();
            FlushAccessLog();
        });
    }
    io_->Control().run();
    FlushAccessLog();
    for (auto& worker : workers) {
        worker.join();
    }
    return !cutOff_;
}

void HttpServer::FlushAccessLog() {
    if (accessLog_) {
        accessLog_->FlushThisThread();  // a context stopped at the end of the grace period left its batch
    }
}

void HttpServer::WaitForHangup() {
    io_->hangup.async_wait([this](boost::system::error_code ec, int) {
        if (ec) {
            return;  // cancelled at shutdown
        }
        errorLog_->info("received SIGHUP");
        if (onHangup_) {
            onHangup_();
        }
        // A wait delivers one signal only, so it is armed again after each.
        WaitForHangup();
    });
}

void HttpServer::UseMetrics(ServerMetrics& metrics) {
    context_.metrics = &metrics;
    metrics.OpenConnectionsFrom([this] {
        std::lock_guard lock(connectionsLock_);
        return connections_.size();
    });
    metrics.BodyBudgetFrom([this] {
        return ServerMetrics::BodyBudgetCounts{bodyBudget_.Used(), bodyBudget_.Waiting()};
    });
}

common::Status HttpServer::ReloadTls() {
    return tls_ ? tls_->Reload() : common::Status{};
}

void HttpServer::BeginShutdown() {
    net::post(io_->Control(), [this] { ShutdownOnControl(); });
}

void HttpServer::Accept(Listener& listener) {
    listener.acceptor.async_accept(ContextFor(listener),
                                   [this, &listener](boost::system::error_code ec, tcp::socket socket) {
                                       OnAccepted(listener, ec, std::move(socket));
                                   });
}

net::io_context& HttpServer::ContextFor(Listener& listener) {
    // The kernel already spreads connections over the grouped sockets' queues; a connection
    // served where it was accepted needs no hand-over to another thread.
    return sharedQueue_ ? NextContext() : listener.context;
}

net::io_context& HttpServer::NextContext() {
    const auto next = io_->nextContext.fetch_add(1, std::memory_order_relaxed);
    return *io_->contexts[next % io_->contexts.size()];
}

void HttpServer::OnAccepted(Listener& listener, boost::system::error_code ec, tcp::socket socket) {
    if (shuttingDown_) {
        return;  // the socket closes as it goes out of scope
    }
    if (ec) {
        // Running out of descriptors must not end the accept loop, nor spin it: the next accept
        // may succeed once connections have closed.
        return RetryAcceptLater(listener, ec);
    }
    AcceptedAgain();
    StartConnection(std::move(socket));
    TakeWaiting(listener);
}

void HttpServer::TakeWaiting(Listener& listener) {
    // One accept per turn of the event loop would leave a storm waiting in the queue for as many
    // turns as it has connections, each turn as long as this thread's other work.
    for (int taken = 1; taken < kAcceptBatch && !shuttingDown_; ++taken) {
        boost::system::error_code ec;
        tcp::socket socket = listener.acceptor.accept(ContextFor(listener), ec);
        if (ec == net::error::would_block || ec == net::error::try_again) {
            break;  // the queue is empty: wait for the next connection below
        }
        if (ec == net::error::connection_aborted || ec == net::error::interrupted) {
            continue;
        }
        if (ec) {
            return RetryAcceptLater(listener, ec);
        }
        StartConnection(std::move(socket));
    }
    if (shuttingDown_) {
        return;
    }
    // After a full batch, the connections still waiting are taken after this thread's other work.
    net::post(listener.context, [this, &listener] { Accept(listener); });
}

void HttpServer::StartConnection(tcp::socket socket) {
    boost::system::error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    MakeConnection(std::move(socket), tls_ ? tls_->Current() : nullptr, context_)->Start();
}

void HttpServer::AcceptedAgain() {
    std::lock_guard lock(acceptFailuresLock_);
    if (acceptPause_.count() > 0) {
        errorLog_->warn("accepting again after {} more failed accept(s)", unreportedAcceptFailures_);
        unreportedAcceptFailures_ = 0;
        acceptPause_ = std::chrono::milliseconds{0};
    }
}

void HttpServer::RetryAcceptLater(Listener& listener, const boost::system::error_code& ec) {
    std::chrono::milliseconds pause{0};
    {
        // Every thread's accept fails alike when descriptors run out: one shared pause, doubled
        // once per failure, and one report a second for them all.
        std::lock_guard lock(acceptFailuresLock_);
        const auto now = std::chrono::steady_clock::now();
        if (now - lastAcceptReport_ >= kAcceptReportInterval) {
            if (unreportedAcceptFailures_ == 0) {
                errorLog_->warn("accept failed: {}", ec.message());
            } else {
                errorLog_->warn("accept failed: {} ({} more times since the last report)", ec.message(),
                                unreportedAcceptFailures_);
            }
            unreportedAcceptFailures_ = 0;
            lastAcceptReport_ = now;
        } else {
            ++unreportedAcceptFailures_;
        }
        acceptPause_ =
            acceptPause_.count() == 0 ? kFirstAcceptPause : std::min(acceptPause_ * 2, kLongestAcceptPause);
        pause = acceptPause_;
    }
    listener.retry.expires_after(pause);
    listener.retry.async_wait([this, &listener](boost::system::error_code waitEc) {
        if (!waitEc && !shuttingDown_) {
            Accept(listener);
        }
    });
}

void HttpServer::ShutdownOnControl() {
    if (shuttingDown_.exchange(true)) {
        return;
    }
    errorLog_->info("shutting down: no new connections, finishing requests in flight");
    if (onShutdown_) {
        onShutdown_();
    }
    boost::system::error_code ignored;
    for (auto& listener : io_->listeners) {
        // Each listener belongs to its own thread's context.
        net::post(listener->context, [listener = listener.get()] {
            boost::system::error_code closeEc;
            listener->acceptor.close(closeEc);
            listener->retry.cancel();
        });
    }
    io_->signals.cancel(ignored);
    io_->hangup.cancel(ignored);

    std::vector<std::shared_ptr<ConnectionBase>> live;
    {
        std::lock_guard lock(connectionsLock_);
        for (ConnectionBase* connection : connections_) {
            // A connection whose destructor waits for the lock has no owner left; skip it.
            if (auto owned = connection->weak_from_this().lock()) {
                live.push_back(std::move(owned));
            }
        }
        if (connections_.empty()) {
            ReleaseContexts();  // nothing else holds the contexts: Run returns
            return;
        }
    }
    for (auto& connection : live) {
        connection->Stop();
    }
    live.clear();
    io_->grace.expires_after(settings_.limits.shutdownGrace);
    io_->grace.async_wait([this](boost::system::error_code ec) {
        if (ec) {
            return;  // cancelled: the last connection closed in time
        }
        std::size_t left = 0;
        {
            std::lock_guard lock(connectionsLock_);
            left = connections_.size();
        }
        if (left > 0) {
            errorLog_->warn("grace period over, dropping {} connection(s)", left);
            cutOff_ = true;
            for (auto& context : io_->contexts) {
                context->stop();
            }
        }
    });
}

void HttpServer::ReleaseContexts() {
    for (auto& guard : io_->keepRunning) {
        guard.reset();
    }
}

void HttpServer::Register(ConnectionBase* connection) {
    std::lock_guard lock(connectionsLock_);
    connections_.insert(connection);
}

void HttpServer::Unregister(ConnectionBase* connection) {
    bool lastOne = false;
    {
        std::lock_guard lock(connectionsLock_);
        connections_.erase(connection);
        // An empty registry ends the server only during shutdown; in normal service it just means
        // no clients.
        lastOne = connections_.empty() && shuttingDown_;
    }
    if (lastOne && io_) {
        // May be called on any connection's thread, while the timer and guards belong to the
        // control thread. post never runs its handler inline, so a connection that goes during
        // ShutdownOnControl has its cancel run after the grace timer is armed.
        net::post(io_->Control(), [this] {
            io_->grace.cancel();
            ReleaseContexts();
        });
    }
}

}  // namespace server
