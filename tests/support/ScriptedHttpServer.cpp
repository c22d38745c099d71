/*
 * Accepts loopback connections on one background thread, records the requests it reads and answers
 * them as the test scripted. Accept() makes a Connection for a socket, and its Read(), OnRead()
 * and Write() form a loop for as long as the client keeps the connection alive, with
 * Impl::Answer() picking the reply in between. Connections run on the io_context thread alone and
 * need no lock, while the queue, the handler and the recorded requests are shared with the test
 * thread under Impl::mutex. Pending asynchronous operations own their Connection through a
 * shared_ptr, so one with nothing pending closes unless `held` keeps it.
 */
#include "support/ScriptedHttpServer.h"

#include <utility>  // Boost 1.74 Asio uses std::exchange without including it

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <cctype>
#include <deque>
#include <mutex>
#include <sstream>
#include <thread>

namespace kftest {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

bool SameName(std::string_view a, std::string_view b) {
    // The sizes come first because std::equal reads as many characters of `b` as `a` has. The
    // casts keep std::tolower defined for bytes above 127, which are negative where char is
    // signed.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

std::optional<std::string> RecordedRequest::Header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (SameName(key, name)) {
            return value;
        }
    }
    return std::nullopt;
}

struct ScriptedHttpServer::Impl {
    // Declared first, so destroyed last: the acceptor depends on it, and connections owned by
    // unfinished operations are destroyed while it shuts down.
    asio::io_context io;
    tcp::acceptor acceptor{io};
    std::thread thread;
    std::uint16_t port = 0;

    mutable std::mutex mutex;
    std::deque<ScriptedReply> queue;
    Handler handler;
    std::vector<RecordedRequest> requests;
    std::vector<std::shared_ptr<void>> held;  // hanging connections, kept open until shutdown

    // Records the request before choosing, so a handler already finds it in Requests(). With one
    // reply queued and a handler set, the first request takes the queued reply and the second goes
    // to the handler.
    ScriptedReply Answer(const RecordedRequest& request) {
        Handler current;
        {
            std::lock_guard lock(mutex);
            requests.push_back(request);
            if (!queue.empty()) {
                ScriptedReply reply = std::move(queue.front());
                queue.pop_front();
                return reply;
            }
            // Copied so that the call below runs without the mutex; a handler can then use
            // Queue(), SetHandler() or Requests() on this server without deadlock.
            current = handler;
        }
        if (current) {
            return current(request);
        }
        return ScriptedReply::Json(500,
                                   R"({"statusCode":500,"success":false,"messages":["unscripted request"]})");
    }

    void Accept();
};

namespace {

class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(tcp::socket socket, ScriptedHttpServer::Impl& server)
        : socket_(std::move(socket)), timer_(socket_.get_executor()), server_(server) {}

    // Needs a Connection already owned by a shared_ptr, as shared_from_this() throws otherwise.
    void Read() {
        // Starts from an empty message, so fields of the previous request on a kept-alive
        // connection don't carry over.
        request_ = {};
        http::async_read(
            socket_, buffer_, request_,
            [self = shared_from_this()](beast::error_code ec, std::size_t) { self->OnRead(ec); });
    }

private:
    void OnRead(beast::error_code ec) {
        if (ec) {
            return;  // the client went away
        }
        RecordedRequest recorded;
        recorded.method = std::string(request_.method_string());
        recorded.target = std::string(request_.target());
        for (const auto& field : request_) {
            recorded.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
        }
        recorded.body = request_.body();

        const ScriptedReply reply = server_.Answer(recorded);
        switch (reply.action) {
            case ScriptedReply::Action::Hang: {
                std::lock_guard lock(server_.mutex);
                // No read, write or timer is pending now, so without this reference the Connection
                // would be destroyed on return and its socket closed, which the client would see
                // as a dropped connection instead of silence.
                server_.held.push_back(shared_from_this());
                return;
            }
            case ScriptedReply::Action::Close: {
                beast::error_code ignored;
                socket_.shutdown(tcp::socket::shutdown_both, ignored);
                socket_.close(ignored);
                return;
            }
            case ScriptedReply::Action::Reply:
            case ScriptedReply::Action::Trickle:
                break;
        }

        response_ = {};
        response_.version(11);
        response_.result(static_cast<unsigned>(reply.status));
        response_.set(http::field::content_type, "application/json");
        // set() replaces a field of the same name: a scripted Content-Type takes over from the
        // JSON default, and of two scripted fields with one name the later stays.
        for (const auto& [name, value] : reply.headers) {
            response_.set(name, value);
        }
        // Comes after the scripted headers, so the client's keep-alive choice and the real body
        // size decide the Connection and Content-Length fields.
        response_.keep_alive(request_.keep_alive());
        response_.body() = reply.body;
        response_.prepare_payload();

        // Serializes status line, headers and body into one string to cut up. This path returns
        // before `delay` is looked at, and it ends the connection even if the client asked for
        // keep-alive.
        if (reply.action == ScriptedReply::Action::Trickle) {
            std::ostringstream serialized;
            serialized << response_;
            pending_ = serialized.str();
            // At least one byte: a size of 0 would take empty pieces from `pending_` and never
            // finish.
            trickleBytes_ = std::max<std::size_t>(reply.trickleBytes, 1);
            trickleInterval_ = reply.trickleInterval;
            TrickleNext();
            return;
        }
        if (reply.delay.count() > 0) {
            // A timer instead of a sleep leaves the single thread free to serve other connections
            // during the delay.
            timer_.expires_after(reply.delay);
            timer_.async_wait([self = shared_from_this()](beast::error_code waitError) {
                if (!waitError) {
                    self->Write();
                }
            });
        } else {
            Write();
        }
    }

    void Write() {
        // `response_` is a member because the write goes on after this function returns and still
        // reads from it.
        http::async_write(socket_, response_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec) {
                return;
            }
            if (self->response_.keep_alive()) {
                self->Read();
            } else {
                beast::error_code ignored;
                self->socket_.shutdown(tcp::socket::shutdown_send, ignored);
            }
        });
    }

    // Writes the next few bytes of `pending_`, then waits before the rest; the connection closes
    // once everything is out.
    void TrickleNext() {
        if (pending_.empty()) {
            beast::error_code ignored;
            socket_.shutdown(tcp::socket::shutdown_send, ignored);
            return;
        }
        // Five bytes left with `trickleBytes_` 2 go out as 2, 2 and 1, since substr() stops at the
        // end. One more interval passes before the empty string ends the connection.
        piece_ = pending_.substr(0, trickleBytes_);
        pending_.erase(0, piece_.size());
        // asio::buffer() only points at the bytes, so `piece_` must stay unchanged until the write
        // completes; the next piece is cut only after that.
        asio::async_write(socket_, asio::buffer(piece_),
                          [self = shared_from_this()](beast::error_code ec, std::size_t) {
                              if (ec) {
                                  return;  // the client gave up
                              }
                              self->timer_.expires_after(self->trickleInterval_);
                              self->timer_.async_wait([self](beast::error_code waitError) {
                                  if (!waitError) {
                                      self->TrickleNext();
                                  }
                              });
                          });
    }

    tcp::socket socket_;
    asio::steady_timer timer_;
    std::string pending_;
    std::string piece_;
    std::size_t trickleBytes_ = 1;
    std::chrono::milliseconds trickleInterval_{1000};
    // Kept between reads, as it may already hold the start of the next request.
    beast::flat_buffer buffer_;
    http::request<http::string_body> request_;
    http::response<http::string_body> response_;
    ScriptedHttpServer::Impl& server_;
};

}  // namespace

// Keeps one accept pending by starting the next from the completion handler. Defined down here
// because it needs the complete Connection type.
void ScriptedHttpServer::Impl::Accept() {
    acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
        if (ec) {
            return;  // the acceptor was closed
        }
        std::make_shared<Connection>(std::move(socket), *this)->Read();
        Accept();
    });
}

ScriptedHttpServer::ScriptedHttpServer() : impl_(std::make_unique<Impl>()) {
    // Port 0 lets the system pick a free port, which is read back once the socket is bound.
    const tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
    impl_->acceptor.open(endpoint.protocol());
    impl_->acceptor.set_option(tcp::acceptor::reuse_address(true));
    impl_->acceptor.bind(endpoint);
    impl_->acceptor.listen();
    impl_->port = impl_->acceptor.local_endpoint().port();
    // Queued before the thread starts, because run() returns at once when the io_context has no
    // work. `port` is also set by then, so Port() can read it without the lock.
    impl_->Accept();
    impl_->thread = std::thread([impl = impl_.get()] { impl->io.run(); });
}

// After stop() and join() no handler runs any more, so `held` can be cleared without the mutex.
// The join waits for a scripted handler that is still running, so one that never returns blocks
// here.
ScriptedHttpServer::~ScriptedHttpServer() {
    impl_->io.stop();
    impl_->thread.join();
    impl_->held.clear();
}

std::uint16_t ScriptedHttpServer::Port() const {
    return impl_->port;
}

std::string ScriptedHttpServer::BaseUrl() const {
    return "http://127.0.0.1:" + std::to_string(impl_->port);
}

void ScriptedHttpServer::Queue(ScriptedReply reply) {
    std::lock_guard lock(impl_->mutex);
    impl_->queue.push_back(std::move(reply));
}

void ScriptedHttpServer::SetHandler(Handler handler) {
    std::lock_guard lock(impl_->mutex);
    impl_->handler = std::move(handler);
}

// Returns a copy, a snapshot that later requests don't change.
std::vector<RecordedRequest> ScriptedHttpServer::Requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->requests;
}

std::size_t ScriptedHttpServer::RequestCount() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->requests.size();
}

}  // namespace kftest
