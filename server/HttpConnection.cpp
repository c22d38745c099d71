#include "server/HttpConnection.h"

#include "server/ClientAddress.h"
#include "server/EventHub.h"
#include "server/HttpDate.h"
#include "server/RequestFraming.h"

#include <fmt/format.h>
#include <array>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <chrono>
#include <cstring>
#include <ctime>
#include <optional>

#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include "server/TextRules.h"

namespace server {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;

using PlainStream = beast::tcp_stream;
using TlsStream = beast::ssl_stream<beast::tcp_stream>;

enum class Phase { Handshake, AwaitingRequest, Reading, Handling, Writing, Streaming, Closing };

// After an error reply that closes the connection, what the client still sends is read and
// dropped, at most this much for at most this long, so that closing with unread bytes does not
// reset the connection before the client has read the reply.
constexpr std::size_t kDrainBytes = 1024 * 1024;
constexpr std::size_t kDrainChunk = 16 * 1024;
constexpr std::chrono::seconds kDrainTime{5};

// Once shutdown has begun, a request whose header had partly arrived gets this long to finish it;
// a client that sends nothing more is closed then, not at the end of the grace period.
constexpr std::chrono::seconds kHeaderFinishOnShutdown{1};

// "Sun, 06 Nov 1994 08:49:37 GMT": always this long.
constexpr std::size_t kHttpDateLength = 29;

// The current time as an HTTP date, formatted once a second per thread.
const char* HttpDateNow() {
    thread_local std::time_t formattedSecond = -1;
    thread_local std::string text;
    const std::time_t now = std::time(nullptr);
    if (now != formattedSecond) {
        text = FormatHttpDate(now);
        formattedSecond = now;
    }
    return text.c_str();
}

template <class Stream>
class HttpConnection final : public ConnectionBase {
public:
    static constexpr bool kTls = std::is_same_v<Stream, TlsStream>;

    HttpConnection(tcp::socket socket, net::ssl::context* tls, ConnectionContext& context)
        : stream_(MakeStream(std::move(socket), tls)),
          context_(context),
          buffer_(ReadBufferLimit(context.limits)),
          headerCutOff_(stream_.get_executor()),
          writeDeadline_(stream_.get_executor()),
          bodyWait_(stream_.get_executor()),
          heartbeat_(stream_.get_executor()) {
        beast::error_code ec;
        const auto endpoint = beast::get_lowest_layer(stream_).socket().remote_endpoint(ec);
        address_ = ec ? std::string("?") : endpoint.address().to_string();
        remote_ = ec ? address_ : address_ + ":" + std::to_string(endpoint.port());
        context_.registerConnection(this);
    }

    ~HttpConnection() override {
        GiveBodyBudget();
        context_.unregisterConnection(this);
    }

    void Start() override {
        net::dispatch(stream_.get_executor(), [self = Self()] { self->Begin(); });
    }

    void Stop() override {
        auto self = std::static_pointer_cast<HttpConnection>(weak_from_this().lock());
        if (!self) {
            return;  // already on its way out
        }
        net::post(stream_.get_executor(), [self] { self->OnShutdown(); });
    }

private:
    static Stream MakeStream(tcp::socket socket, net::ssl::context* tls) {
        if constexpr (kTls) {
            return Stream(std::move(socket), *tls);
        } else {
            (void)tls;
            return Stream(std::move(socket));
        }
    }

    std::shared_ptr<HttpConnection> Self() {
        return std::static_pointer_cast<HttpConnection>(shared_from_this());
    }
    auto& Lowest() { return beast::get_lowest_layer(stream_); }

    // No byte of a next request has arrived, neither read nor waiting in the socket: nobody is
    // waiting for an answer on this connection.
    bool NothingReceived() {
        beast::error_code ec;
        const auto unread = Lowest().socket().available(ec);
        return buffer_.size() == 0 && !ec && unread == 0;
    }

    void Begin() {
        if constexpr (kTls) {
            if (context_.shuttingDown) {
                // Shutdown began before this ran, so its OnShutdown may already have passed over
                // this connection as one awaiting a request: no handshake is started that nothing
                // would end before the read timeout.
                return CloseSocket();
            }
            phase_ = Phase::Handshake;
            Lowest().expires_after(context_.limits.readTimeout);
            stream_.async_handshake(net::ssl::stream_base::server, [self = Self()](beast::error_code ec) {
                if (ec) {
                    self->LogNetworkError("TLS handshake", ec);
                    return self->CloseSocket();
                }
                self->ReadNext();
            });
        } else {
            ReadNext();
        }
    }

    // Runs on the connection's thread once the server has begun shutting down. A cancel reaches
    // only a read that is waiting in the socket: a read whose bytes have arrived but whose
    // completion has not run yet is past it, and the header read or TLS handshake it belongs to
    // then carries on with its next read under the long deadline. So a handshake is closed rather
    // than cancelled, and a header read that the cancel may have missed is cut off by a timer.
    void OnShutdown() {
        if (phase_ == Phase::Handshake || phase_ == Phase::Streaming) {
            return CloseSocket();  // no request yet, or an event stream: it ends here
        }
        if (bodyWaitTicket_ != 0) {
            GiveBodyBudget();  // its body was not being read yet: nothing to answer
            bodyWait_.cancel();
            return CloseSocket();
        }
        if (phase_ != Phase::AwaitingRequest) {
            return;  // a request under way is answered with "Connection: close"
        }
        // Bytes of a next request may already be on their way into the buffer, so an idle-looking
        // connection is not closed here: its wait is cancelled, and OnHeader decides.
        Lowest().cancel();
        headerCutOff_.expires_after(HeaderFinishOnShutdown());
        headerCutOff_.async_wait([weak = weak_from_this()](beast::error_code ec) {
            auto self = std::static_pointer_cast<HttpConnection>(weak.lock());
            if (!ec && self && self->phase_ == Phase::AwaitingRequest) {
                self->CloseSocket();  // the header did not come in time
            }
        });
    }

    std::chrono::steady_clock::duration HeaderFinishOnShutdown() const {
        return std::min<std::chrono::steady_clock::duration>(context_.limits.readTimeout,
                                                             kHeaderFinishOnShutdown);
    }

    void ReadNext() {
        if (phase_ == Phase::Closing) {
            return;  // closed by the shutdown while the handshake finished
        }
        if (context_.shuttingDown && NothingReceived()) {
            return Close();
        }
        phase_ = Phase::AwaitingRequest;
        method_ = "-";
        path_ = "-";
        headOnly_ = false;
        parser_.emplace();
        ApplyLimits(*parser_, context_.limits);
        // One deadline for the wait and the whole request, header and body; a request begun after
        // shutdown did gets only the short one (nothing can shorten it once the read is under way).
        Lowest().expires_after(context_.shuttingDown ? HeaderFinishOnShutdown()
                                                     : context_.limits.readTimeout);
        ReadHeader();
    }

    void ReadHeader() {
        http::async_read_header(
            stream_, buffer_, *parser_,
            [self = Self()](beast::error_code ec, std::size_t bytes) { self->OnHeader(ec, bytes); });
    }

    void OnHeader(beast::error_code ec, std::size_t headerBytes) {
        if (ec == net::error::operation_aborted && context_.shuttingDown) {
            if (phase_ == Phase::Closing || NothingReceived()) {
                return CloseSocket();
            }
            // Part of a request came in before the wait was cancelled: read the rest and answer it,
            // if it comes soon. The parser keeps what it took of an incomplete header, so the read
            // simply carries on.
            Lowest().expires_after(HeaderFinishOnShutdown());
            return ReadHeader();
        }
        if (ec) {
            return OnReadError(ec);
        }
        phase_ = Phase::Reading;
        started_ = std::chrono::steady_clock::now();
        const auto& header = parser_->get();
        method_ = std::string(header.method_string());
        const std::string_view target(header.target().data(), header.target().size());
        path_ = std::string(target.substr(0, target.find('?')));
        headOnly_ = header.method() == http::verb::head;
        if (const auto problem = HeaderProblem(*parser_, headerBytes, context_.limits)) {
            return SendProblem(*problem);
        }
        if (beast::iequals(header[http::field::expect], "100-continue") && !parser_->is_done()) {
            continue_.emplace(http::status::continue_, header.version());
            http::async_write(stream_, *continue_, [self = Self()](beast::error_code writeEc, std::size_t) {
                if (writeEc) {
                    return self->CloseSocket();
                }
                self->ReadBody();
            });
            return;
        }
        ReadBody();
    }

    // A large body is read only with its share of the bodies' budget; a small one needs none.
    void ReadBody() {
        const auto length = parser_->content_length();
        if (!parser_->is_done() && length && *length > context_.limits.smallBodyBytes) {
            bodyBudgetHeld_ = *length;  // held from here on, or promised once the wait ends
            bodyWaitTicket_ = context_.bodyBudget.TakeOrQueue(
                *length, [weak = weak_from_this(), executor = stream_.get_executor()] {
                    net::post(executor, [weak] {
                        if (auto self = std::static_pointer_cast<HttpConnection>(weak.lock())) {
                            self->OnBodyBudgetGranted();
                        }
                    });
                });
            if (bodyWaitTicket_ != 0) {
                return WaitForBodyBudget();
            }
        }
        ReadBodyNow();
    }

    void ReadBodyNow() {
        http::async_read(stream_, buffer_, *parser_,
                         [self = Self()](beast::error_code ec, std::size_t) { self->OnRequest(ec); });
    }

    // Queued for a share of the budget: woken by the release that makes room, or closed at the
    // request's read deadline, which bounds the wait as it bounds the read. The timer holds the
    // connection while it waits; the budget holds only a weak reference.
    void WaitForBodyBudget() {
        if (context_.shuttingDown) {
            GiveBodyBudget();
            return CloseSocket();
        }
        bodyWait_.expires_at(started_ + context_.limits.readTimeout);
        bodyWait_.async_wait([self = Self()](beast::error_code ec) {
            if (!ec && self->bodyWaitTicket_ != 0) {
                self->GiveBodyBudget();
                self->CloseSocket();
            }
        });
    }

    void OnBodyBudgetGranted() {
        if (bodyWaitTicket_ == 0) {
            return;  // the wait had already ended (deadline or shutdown), and its share was given back
        }
        bodyWaitTicket_ = 0;
        bodyWait_.cancel();
        ReadBodyNow();
    }

    // Gives back what this connection holds of the budget, or withdraws it from the queue.
    void GiveBodyBudget() {
        if (bodyWaitTicket_ != 0) {
            const bool stillQueued = context_.bodyBudget.Cancel(bodyWaitTicket_);
            bodyWaitTicket_ = 0;
            if (stillQueued) {
                bodyBudgetHeld_ = 0;
            }
        }
        if (bodyBudgetHeld_ > 0) {
            context_.bodyBudget.Give(bodyBudgetHeld_);
            bodyBudgetHeld_ = 0;
        }
    }

    void OnReadError(beast::error_code ec) {
        const ReadFailure failure = ClassifyReadError(ec, *parser_);
        if (failure.kind == ReadFailure::Kind::Refused) {
            return SendProblem(*failure.problem);
        }
        if (failure.kind == ReadFailure::Kind::Unexpected) {
            LogNetworkError("read", ec);
        }
        CloseSocket();
    }

    // An error found by the connection itself: the reply, then the connection ends (after a drain).
    void SendProblem(Problem problem) {
        if (phase_ == Phase::AwaitingRequest) {
            started_ = std::chrono::steady_clock::now();
        }
        drainBeforeClose_ = true;
        Send(ApiHandler::ProblemReply(Failure{problem, {}}), 11, /*keepAlive=*/false);
    }

    void OnRequest(beast::error_code ec) {
        if (ec) {
            return OnReadError(ec);
        }
        phase_ = Phase::Handling;
        GiveBodyBudget();
        auto message = parser_->release();
        ApiRequest request;
        request.method = std::string(message.method_string());
        request.target = std::string(message.target());
        request.authorization = std::string(message[http::field::authorization]);
        request.ifNoneMatch = std::string(message[http::field::if_none_match]);
        request.ifModifiedSince = std::string(message[http::field::if_modified_since]);
        request.acceptEncoding = std::string(message[http::field::accept_encoding]);
        request.body = std::move(message.body());
        request.clientAddress =
            context_.trustedProxies.empty()
                ? address_
                : ClientAddress(address_, std::string(message["X-Forwarded-For"]), context_.trustedProxies);
        const bool keepAlive = message.keep_alive() && !context_.shuttingDown;
        const unsigned version = message.version();
        // The reply may come from another thread (a work pool, or a route that waits for
        // something outside); it is carried back to this connection's thread, inline when
        // already there.
        context_.dispatcher.Dispatch(std::move(request), [self = Self(), version, keepAlive](ApiReply reply) {
            net::dispatch(self->stream_.get_executor(),
                          [self, reply = std::move(reply), version, keepAlive]() mutable {
                              self->Send(std::move(reply), version, keepAlive);
                          });
        });
    }

    void Send(ApiReply reply, unsigned version, bool keepAlive) {
        phase_ = Phase::Writing;
        reply_ = std::move(reply);
        if (reply_->eventStream) {
            return StartStream();
        }
        keepAlive_ = keepAlive && !context_.shuttingDown;
        if (reply_->wire && version == 11) {
            return SendWire(*reply_->wire);
        }
        response_.emplace(static_cast<http::status>(reply_->status), version);
        auto& res = *response_;
        res.set(http::field::server, beast::string_view(kServerName.data(), kServerName.size()));
        res.set(http::field::date, HttpDateNow());
        for (const auto& [name, value] : reply_->headers) {
            res.set(name, value);
        }
        if (reply_->status != 304) {
            if (res.find(http::field::content_type) == res.end()) {
                res.set(http::field::content_type,
                        beast::string_view(kDefaultContentType.data(), kDefaultContentType.size()));
            }
            const std::string& body = reply_->Body();
            if (headOnly_) {
                // The header a GET would have, without the body.
                res.content_length(body.size());
            } else {
                res.body() = http::span_body<const char>::value_type(body.data(), body.size());
                res.prepare_payload();
            }
        }
        res.keep_alive(keepAlive_);
        Lowest().expires_after(context_.limits.writeTimeout);
        http::async_write(stream_, res, [self = Self()](beast::error_code ec, std::size_t bytes) {
            self->OnWritten(ec, bytes);
        });
    }

    // The same bytes the serialiser would write for this reply to an HTTP/1.1 request, sent as they
    // are kept: one gather write, nothing formatted but the date.
    void SendWire(const WireReply& wire) {
        std::memcpy(date_.data(), HttpDateNow(), date_.size());  // the write may outlast this second
        static constexpr std::string_view kClose = "Connection: close\r\n";
        static constexpr std::string_view kEnd = "\r\n";
        const std::array<net::const_buffer, 6> buffers{
            net::buffer(wire.head),
            net::buffer(date_),
            net::buffer(wire.tail),
            keepAlive_ ? net::const_buffer() : net::buffer(kClose.data(), kClose.size()),
            net::buffer(kEnd.data(), kEnd.size()),
            headOnly_ ? net::const_buffer() : net::buffer(wire.body.data(), wire.body.size())};
        if constexpr (!kTls) {
            if (!headOnly_ && wire.bodyFd >= 0) {
                return SendWithFile(buffers, wire.bodyFd, wire.body.size());
            }
        }
        Lowest().expires_after(context_.limits.writeTimeout);
        net::async_write(stream_, buffers, [self = Self()](beast::error_code ec, std::size_t bytes) {
            self->OnWritten(ec, bytes);
        });
    }

    // A plain connection sends the head from memory and the body from its sealed file: the head
    // with MSG_MORE, so that it leaves in the same segments as the body, then sendfile(2). Both go
    // out at once while the socket takes them; what is left waits for the socket to be writable
    // and carries on from where it stopped, all within the write timeout.
    void SendWithFile(const std::array<net::const_buffer, 6>& buffers, int bodyFd, std::size_t bodySize) {
        if (!nonBlocking_) {  // the socket's own mode, set once: each change is a system call
            beast::error_code ec;
            Lowest().socket().native_non_blocking(true, ec);
            if (ec) {
                return OnWritten(ec, 0);
            }
            nonBlocking_ = true;
        }
        headParts_ = 0;
        for (std::size_t i = 0; i + 1 < buffers.size(); ++i) {  // the last one is the body
            headIov_[headParts_++] = iovec{const_cast<void*>(buffers[i].data()), buffers[i].size()};
        }
        headLeft_ = 0;
        for (std::size_t i = 0; i < headParts_; ++i) {
            headLeft_ += headIov_[i].iov_len;
        }
        headFirst_ = 0;
        bodyFd_ = bodyFd;
        bodyOffset_ = 0;
        bodySize_ = bodySize;
        sent_ = 0;
        deadlineArmed_ = false;
        ++sends_;
        ContinueWithFile();
    }

    void ContinueWithFile() {
        const int fd = Lowest().socket().native_handle();
        while (headLeft_ > 0) {
            msghdr message{};
            message.msg_iov = headIov_.data() + headFirst_;
            message.msg_iovlen = headParts_ - headFirst_;
            const ssize_t n = ::sendmsg(fd, &message, MSG_MORE | MSG_NOSIGNAL);
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return StopOnSendError(errno);
            }
            sent_ += static_cast<std::size_t>(n);
            headLeft_ -= static_cast<std::size_t>(n);
            for (auto left = static_cast<std::size_t>(n); left > 0 && headFirst_ < headParts_;) {
                iovec& part = headIov_[headFirst_];
                const std::size_t taken = std::min(left, part.iov_len);
                part.iov_base = static_cast<char*>(part.iov_base) + taken;
                part.iov_len -= taken;
                left -= taken;
                if (part.iov_len == 0) {
                    ++headFirst_;
                }
            }
        }
        while (static_cast<std::size_t>(bodyOffset_) < bodySize_) {
            const ssize_t n =
                ::sendfile(fd, bodyFd_, &bodyOffset_, bodySize_ - static_cast<std::size_t>(bodyOffset_));
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return StopOnSendError(errno);
            }
            if (n == 0) {
                // The file ended before its size: cannot happen to a sealed one.
                return FinishWithFile(net::error::eof);
            }
            sent_ += static_cast<std::size_t>(n);
        }
        FinishWithFile({});
    }

    // A full socket buffer waits for room; any other failure ends the reply.
    void StopOnSendError(int error) {
        if (error == EAGAIN || error == EWOULDBLOCK) {
            return AwaitWritable();
        }
        FinishWithFile(beast::error_code(error, beast::system_category()));
    }

    void AwaitWritable() {
        if (!deadlineArmed_) {
            deadlineArmed_ = true;
            writeDeadline_.expires_after(context_.limits.writeTimeout);
            writeDeadline_.async_wait([self = Self(), send = sends_](beast::error_code ec) {
                // A timer that expired as the reply finished must not cut into the next one.
                if (!ec && send == self->sends_ && self->deadlineArmed_) {
                    self->timedOut_ = true;
                    beast::error_code ignored;
                    self->Lowest().socket().cancel(ignored);
                }
            });
        }
        Lowest().socket().async_wait(tcp::socket::wait_write, [self = Self()](beast::error_code ec) {
            if (ec) {
                return self->FinishWithFile(self->timedOut_ ? beast::error::timeout : ec);
            }
            self->ContinueWithFile();
        });
    }

    void FinishWithFile(beast::error_code ec) {
        if (deadlineArmed_) {
            writeDeadline_.cancel();
            deadlineArmed_ = false;
        }
        timedOut_ = false;
        OnWritten(ec, sent_);
    }

    void LogReply(int status, std::size_t bytes, std::string_view note) {
        if (context_.metrics) {
            context_.metrics->RequestDone(
                std::string_view(path_).substr(0, path_.find('?')), status,
                std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started_));
        }
        if (context_.accessLog) {
            const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                std::chrono::steady_clock::now() - started_);
            context_.accessLog->Add(fmt::format("{} \"{} {}\" {} {} {}us{}", remote_, EscapeForLog(method_),
                                                EscapeForLog(path_), status, bytes, micros.count(), note),
                                    stream_.get_executor());
        }
    }

    // An event stream (GET /events): the head with the current version, then each new version
    // and a comment line every heartbeat, until the client goes or the server shuts down. While a
    // write is under way only the latest version waits, so a stream holds a fixed amount however
    // fast the list changes; a client that takes nothing for a whole heartbeat is cut off. The
    // body ends with the connection (no length, no chunks), as event streams are read.
    void StartStream() {
        if (context_.shuttingDown) {
            return CloseSocket();  // the shutdown's call to Stop came while this was being handled
        }
        phase_ = Phase::Streaming;
        events_ = std::move(reply_->eventStream);
        reply_.reset();
        Lowest().expires_never();  // the heartbeat bounds a stuck write instead
        buffer_.clear();
        buffer_.shrink_to_fit();
        const std::string version = events_->Listen(
            [weak = weak_from_this(), executor = stream_.get_executor()](const std::string& next) {
                net::post(executor, [weak, next] {
                    if (auto self = std::static_pointer_cast<HttpConnection>(weak.lock())) {
                        self->StreamVersion(next);
                    }
                });
            });
        streamOut_ = fmt::format(
            "HTTP/1.1 200 OK\r\nServer: {}\r\nDate: {}\r\nContent-Type: text/event-stream\r\n"
            "Cache-Control: no-store\r\nX-Accel-Buffering: no\r\nX-Content-Type-Options: nosniff\r\n"
            "Connection: close\r\n\r\nretry: 2000\ndata: {}\n\n",
            kServerName, HttpDateNow(), version);
        LogReply(200, streamOut_.size(), " (event stream)");
        WriteStream();
        WatchForHangUp();
        BeatLater();
    }

    void StreamVersion(const std::string& version) {
        if (phase_ != Phase::Streaming) {
            return;
        }
        if (streamWriting_) {
            nextVersion_ = version;
            return;
        }
        streamOut_.assign("data: ").append(version).append("\n\n");
        WriteStream();
    }

    void WriteStream() {
        streamWriting_ = true;
        ++streamWrites_;
        net::async_write(stream_, net::buffer(streamOut_),
                         [self = Self()](beast::error_code ec, std::size_t) {
                             self->streamWriting_ = false;
                             if (ec || self->phase_ != Phase::Streaming) {
                                 return self->CloseSocket();
                             }
                             if (!self->nextVersion_.empty()) {
                                 self->streamOut_.assign("data: ").append(self->nextVersion_).append("\n\n");
                                 self->nextVersion_.clear();
                                 self->WriteStream();
                             }
                         });
    }

    void BeatLater() {
        heartbeat_.expires_after(events_->Heartbeat());
        heartbeat_.async_wait([self = Self()](beast::error_code ec) {
            if (ec || self->phase_ != Phase::Streaming) {
                return;
            }
            if (self->streamWriting_) {
                if (self->streamWrites_ == self->writesAtBeat_) {
                    return self->CloseSocket();  // the same write is still waiting: the client took nothing
                }
            } else {
                self->streamOut_.assign(":\n\n");
                self->WriteStream();
            }
            self->writesAtBeat_ = self->streamWrites_;
            self->BeatLater();
        });
    }

    // A stream's client sends nothing more: anything readable (bytes or the end) ends the stream.
    void WatchForHangUp() {
        Lowest().socket().async_wait(tcp::socket::wait_read,
                                     [self = Self()](beast::error_code) { self->CloseSocket(); });
    }

    void OnWritten(beast::error_code ec, std::size_t bytes) {
        LogReply(reply_->status, bytes, ec ? " (write failed)" : "");
        reply_.reset();
        response_.reset();
        if (ec) {
            return CloseSocket();
        }
        if (!keepAlive_) {
            return drainBeforeClose_ ? Drain() : Close();
        }
        ReadNext();
    }

    // Reads and drops what the client still sends (bounded), then closes. A plain connection says
    // it will send nothing more first, so the client sees the end of the reply.
    void Drain() {
        phase_ = Phase::Closing;
        if constexpr (!kTls) {
            beast::error_code ignored;
            Lowest().socket().shutdown(tcp::socket::shutdown_send, ignored);
        }
        Lowest().expires_after(kDrainTime);
        drained_ = 0;
        DrainSome();
    }

    void DrainSome() {
        buffer_.consume(buffer_.size());
        stream_.async_read_some(buffer_.prepare(kDrainChunk),
                                [self = Self()](beast::error_code ec, std::size_t bytes) {
                                    self->drained_ += bytes;
                                    if (ec || self->drained_ >= kDrainBytes) {
                                        if constexpr (kTls) {
                                            return self->Close();
                                        } else {
                                            return self->CloseSocket();
                                        }
                                    }
                                    self->DrainSome();
                                });
    }

    // Ends the connection politely: TLS close_notify, then the socket.
    void Close() {
        phase_ = Phase::Closing;
        if constexpr (kTls) {
            Lowest().expires_after(context_.limits.tlsCloseTimeout);
            stream_.async_shutdown([self = Self()](beast::error_code) { self->CloseSocket(); });
        } else {
            beast::error_code ignored;
            Lowest().socket().shutdown(tcp::socket::shutdown_send, ignored);
            CloseSocket();
        }
    }

    void CloseSocket() {
        phase_ = Phase::Closing;
        heartbeat_.cancel();
        events_.reset();  // frees the stream's slot at once
        beast::error_code ignored;
        Lowest().socket().shutdown(tcp::socket::shutdown_both, ignored);
        Lowest().socket().close(ignored);
    }

    void LogNetworkError(const char* what, beast::error_code ec) {
        if (context_.errorLog) {
            context_.errorLog->debug("{} from {} failed: {}", what, remote_, ec.message());
        }
    }

    Stream stream_;
    ConnectionContext& context_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    net::steady_timer headerCutOff_;  // ends a header read at shutdown that a cancel could not reach
    std::optional<http::response<http::empty_body>> continue_;
    std::optional<ApiReply> reply_;
    std::optional<http::response<http::span_body<const char>>> response_;
    std::array<char, kHttpDateLength> date_{};  // the Date value of a reply in wire form, while it is written
    // A reply whose body goes out with sendfile(2): the head parts still to send, and where the
    // body stands.
    std::array<iovec, 5> headIov_{};
    std::size_t headParts_ = 0;
    std::size_t headFirst_ = 0;
    std::size_t headLeft_ = 0;
    int bodyFd_ = -1;
    off_t bodyOffset_ = 0;
    std::size_t bodySize_ = 0;
    std::size_t sent_ = 0;
    net::steady_timer writeDeadline_;  // the write timeout while waiting for the socket to take more
    bool deadlineArmed_ = false;
    bool timedOut_ = false;
    bool nonBlocking_ = false;
    std::uint64_t sends_ = 0;  // counts replies sent this way, so a late timer knows its own
    // An event stream: its slot, the bytes being written, the version waiting behind them.
    std::shared_ptr<EventStream> events_;
    std::string streamOut_;
    std::string nextVersion_;
    bool streamWriting_ = false;
    std::uint64_t streamWrites_ = 0;
    std::uint64_t writesAtBeat_ = 0;
    net::steady_timer bodyWait_;             // the deadline of a wait for a share of the bodies' budget
    std::size_t bodyBudgetHeld_ = 0;         // what this connection's body read took of it
    BodyBudget::Ticket bodyWaitTicket_ = 0;  // while queued for that share
    net::steady_timer heartbeat_;
    Phase phase_ = Phase::AwaitingRequest;
    bool keepAlive_ = false;
    std::string address_;
    bool headOnly_ = false;          // a HEAD request: the reply goes out without its body
    bool drainBeforeClose_ = false;  // an error reply: drain the input before closing
    std::size_t drained_ = 0;
    std::string remote_;
    std::string method_;
    std::string path_;
    std::chrono::steady_clock::time_point started_{};
};

}  // namespace

std::shared_ptr<ConnectionBase> MakeConnection(tcp::socket socket, net::ssl::context* tls,
                                               ConnectionContext& context) {
    if (tls) {
        return std::make_shared<HttpConnection<TlsStream>>(std::move(socket), tls, context);
    }
    return std::make_shared<HttpConnection<PlainStream>>(std::move(socket), nullptr, context);
}

}  // namespace server
