#pragma once
// A programmable HTTP/1.1 server on 127.0.0.1 and a free port, for tests that need replies the real
// code service never gives: error statuses, broken bodies, slow or hanging answers, dropped
// connections. It runs on its own thread; every operation here is safe to call from the test thread.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kftest {

struct RecordedRequest {
    std::string method;
    std::string target;  // path and query, as sent
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    // The value of the first header of that name (names compare without case), if present.
    std::optional<std::string> Header(std::string_view name) const;
};

struct ScriptedReply {
    enum class Action {
        Reply,    // answer after `delay`
        Hang,     // read the request, then never answer; the connection stays open
        Close,    // close the connection without answering
        Trickle,  // answer `trickleBytes` at a time, one piece every `trickleInterval`
    };

    int status = 200;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;  // Content-Type defaults to JSON
    std::chrono::milliseconds delay{0};
    Action action = Action::Reply;
    std::size_t trickleBytes = 1;
    std::chrono::milliseconds trickleInterval{1000};

    static ScriptedReply Json(int status, std::string body) {
        ScriptedReply reply;
        reply.status = status;
        reply.body = std::move(body);
        return reply;
    }
    static ScriptedReply Hang() {
        ScriptedReply reply;
        reply.action = Action::Hang;
        return reply;
    }
    // The whole reply, status line and headers included, a few bytes at a time.
    static ScriptedReply Trickle(int status, std::string body, std::size_t bytes,
                                 std::chrono::milliseconds interval) {
        ScriptedReply reply = Json(status, std::move(body));
        reply.action = Action::Trickle;
        reply.trickleBytes = bytes;
        reply.trickleInterval = interval;
        return reply;
    }
    static ScriptedReply CloseConnection() {
        ScriptedReply reply;
        reply.action = Action::Close;
        return reply;
    }
};

class ScriptedHttpServer {
public:
    // Called on the server's thread for each request that finds the queue empty. It may block; the
    // server then answers nothing else until it returns.
    using Handler = std::function<ScriptedReply(const RecordedRequest&)>;

    ScriptedHttpServer();   // listening once constructed
    ~ScriptedHttpServer();  // drops every connection, hanging ones included, and joins the thread
    ScriptedHttpServer(const ScriptedHttpServer&) = delete;
    ScriptedHttpServer& operator=(const ScriptedHttpServer&) = delete;

    std::uint16_t Port() const;
    std::string BaseUrl() const;  // "http://127.0.0.1:PORT"

    // Replies used in order, one per request; when none is left the handler answers, and without a
    // handler the reply is 500 "unscripted request".
    void Queue(ScriptedReply reply);
    void SetHandler(Handler handler);

    std::vector<RecordedRequest> Requests() const;
    std::size_t RequestCount() const;

    struct Impl;  // the server's state; named here so the connection code can reach it

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace kftest
