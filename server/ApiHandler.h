#pragma once
// The code service's API as a function from a request to a reply: routing (by the rows of
// Routes()), authorisation, body checks and the envelope {"statusCode","success","messages","data"}
// on every reply, whose "statusCode" is the HTTP status. Never throws; a fault of its own becomes a
// 500 reply and an error-log line. Called concurrently from the server's I/O threads and work
// pools; LaneOf says which of them a request belongs on.
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include <spdlog/logger.h>
#include <nlohmann/json.hpp>

#include "server/CodeListReplies.h"
#include "server/EncodedCodeList.h"
#include "server/HttpExchange.h"
#include "server/PairRateLimit.h"
#include "server/Problem.h"
#include "server/PublicFeeds.h"
#include "server/Routes.h"
#include "server/ServerMetrics.h"
#include "server/SessionService.h"
#include "server/Store.h"
#include "server/UtcClock.h"

namespace server {

class EventHub;
class PushSendRoute;
class WebFiles;

class ApiHandler {
public:
    ApiHandler(Store& store, const UtcClock& clock, SessionService& sessions, EncodedCodeList& codes,
               std::shared_ptr<spdlog::logger> errorLog, SignInLimits signIn = {});

    using Reply = std::function<void(ApiReply)>;

    ApiReply Handle(const ApiRequest& request) noexcept;
    // For the connection: `reply` is called exactly once, at once for most routes, later and on
    // another thread for those that wait for something outside (the push send waits for the
    // broker, a code change for its transaction to commit), so no thread is held up meanwhile.
    // Handle waits for those instead.
    void HandleAsync(const ApiRequest& request, Reply reply) noexcept;
    // Serves POST /push/send through `push`, which must outlive the handler's use.
    void EnablePush(PushSendRoute& push) { push_ = &push; }
    // Serves the public feeds through `feeds`, which must outlive the handler's use; without it
    // their paths do not exist.
    void EnableFeeds(PublicFeeds& feeds) { feeds_ = &feeds; }
    // Serves the web page's files through `web` (GET /, ...) and the event stream through
    // `events` (GET /events); each must outlive the handler's use.
    void EnableWeb(const WebFiles& web) { web_ = &web; }
    void EnableEvents(EventHub& events) { events_ = &events; }
    // Waits until every code change handed to the store has been answered.
    void FinishWrites() { store_.FinishWrites(); }
    // Called after each new code is stored (on the thread that committed it); it must return quickly.
    void OnCodeAdded(std::function<void()> listener) { onCodeAdded_ = std::move(listener); }
    // Counts the security events in `metrics`, which must outlive the handler's use.
    void UseMetrics(ServerMetrics& metrics) { metrics_ = &metrics; }

    // The routes it serves, one row per method and path (see Routes.h); the API document's
    // contract test reads them too.
    static std::span<const Route> Routes();
    using Lane = server::Lane;
    // The lane of the request's route; AtOnce for a request that has none (answered 404 or 405).
    static Lane LaneOf(const ApiRequest& request);
    // Whether `request`, of the write lane, is a code change that the store would commit at once
    // and quickly on the calling thread (see Store::ChangesCommitAtOnce): then an I/O thread may
    // handle it itself, its reply coming on the same thread once committed.
    bool CommitsAtOnce(const ApiRequest& request) const;
    // A sign-in's words and where it comes from, read from its body: all a sign-in needs once
    // read, so one that waits does not hold its body.
    struct SignInAttempt {
        std::string username;
        std::string password;
        std::string clientAddress;
    };
    // For a sign-in (the Password lane), read from its body without any password check: whether
    // its words were verified a short while ago, so it can skip the password pool, and a key that
    // is the same for sign-ins with the same words (none for a body that is not a well-formed
    // sign-in, or for a name no account can have).
    struct SignInPlan {
        bool verifiedRecently = false;
        std::optional<VerifiedCredentials::Digest> key;
        std::optional<SignInAttempt> attempt;  // set with `key`
    };
    SignInPlan PlanSignIn(const ApiRequest& request) const noexcept;
    // What a sign-in's password check found out about its words, for those that waited on it:
    // Unknown when they were never judged (a limit, a store failure).
    enum class Verdict { Unknown, Right, Wrong };
    struct SignInAnswer {
        ApiReply reply;
        Verdict verdict = Verdict::Unknown;
    };
    // POST /sessions for a sign-in already read. `known` Wrong: a check of the same words that
    // this one waited for failed, so it fails too without a check of its own (the limits still
    // count it as their own).
    SignInAnswer SignIn(const SignInAttempt& attempt, Verdict known = Verdict::Unknown) noexcept;
    // The same for words known to be right a short while ago, with the session handed to the
    // store's shared writes: `reply` is called once, at once when the sign-in is turned away, or
    // on the store's thread once its session has committed, so no thread waits for the disk.
    void SignInAsync(const SignInAttempt& attempt, Reply reply) noexcept;

    // The reply for a failure, as every layer sends it (the connection code uses it for requests
    // that never reach Handle: too large, not HTTP).
    static ApiReply ProblemReply(const Failure& failure);

private:
    // The request's route, with the caller checked against the route's role: the reply when it is
    // ready at once, else nothing, `reply` taken over by the route's handler.
    std::optional<ApiReply> Dispatch(const ApiRequest& request, Answering answering, Reply& reply);
    // The reply to a request no row names: 405 naming the path's methods when it has any, else a
    // file of the web page when one is served, else 404.
    ApiReply Unrouted(const ApiRequest& request, const std::string& allow);
    Parts PartsOn() const;

    // The routes' handlers, one per row of Routes(); the caller has the route's role already.
    // GET /healthz: 200 when the store answers a read, 503 otherwise. No token needed, nothing told.
    ApiReply Health(const ApiRequest& request, const RouteMatch& match);
    // POST /sessions: a caller that waits gets its session written at once; else it is answered
    // once its session has committed in the store's shared writes.
    void CreateSession(const ApiRequest& request, const RouteMatch& match, Reply& reply);
    static Outcome<SignInAttempt> ReadSignIn(const ApiRequest& request);
    SignInAnswer SignInOrFail(const SignInAttempt& attempt, Verdict known);
    // When a sign-in counts against the failure limit: before its check, so that concurrent
    // guesses cannot pass the limit; or, for words right a short while ago (many sign-ins with
    // them may be under way at once, each a session being written), only once found wrong.
    enum class FailureCount { Ahead, WhenWrong };
    // The limits' part before a session is made: an answer when the sign-in ends there.
    std::optional<SignInAnswer> Admit(const SignInAttempt& attempt, Verdict known, FailureCount count);
    // The answer once the session was made, or failed, settling the limits with it.
    SignInAnswer Conclude(const std::string& name, const std::string& address, FailureCount count,
                          Outcome<IssuedSession> session);
    ApiReply RefreshSession(const ApiRequest& request, const RouteMatch& match);
    ApiReply DeleteSession(const ApiRequest& request, const RouteMatch& match);
    ApiReply ListCodes(const ApiRequest& request, const RouteMatch& match);
    // GET /feed.json and /feed.atom, handed to `reply` at once or once the feed is built.
    void Feed(const ApiRequest& request, const RouteMatch& match, Reply& reply);
    // The reply that sends `feed` as `request` asked for it.
    static ApiReply FeedReply(const FeedDocument& feed, std::shared_ptr<const FeedDocument> owner,
                              const std::string& acceptEncoding, const std::string& ifNoneMatch,
                              const std::string& ifModifiedSince);
    // GET /events: a stream that hears each new list version, or 503 when all are taken.
    ApiReply OpenEventStream(const ApiRequest& request, const RouteMatch& match);
    // POST /codes, PATCH and DELETE /codes/ID, answered once the change has committed.
    void AddCode(const ApiRequest& request, const RouteMatch& match, Reply& reply);
    void ChangeCode(const ApiRequest& request, const RouteMatch& match, Reply& reply);
    void RemoveCode(const ApiRequest& request, const RouteMatch& match, Reply& reply);
    // POST /push/send, answered once the broker has (or has not) taken the message.
    void SendPush(const ApiRequest& request, const RouteMatch& match, Reply& reply);
    // GET / and the web page's other files: the file, or 404.
    ApiReply WebFile(const ApiRequest& request, const RouteMatch& match);
    // The reply `make` builds, or a 500 when it throws, handed to `reply`.
    template <typename Make>
    void Answer(const Reply& reply, Make&& make) noexcept;
    // A code's record as the data of a reply; and the 409 that names the code holding a text.
    static ApiReply CodeReply(int status, const char* message, const StoredCode& code);
    static ApiReply CodeTextTakenReply(const StoredCode& holder);

    // The caller of a live access token, who must be an admin when `role` is Admin.
    Outcome<Caller> Authorize(const ApiRequest& request, Role role);
    ApiReply Fail(const Failure& failure);
    // One warning line an operator's filter (fail2ban) can act on: the event, the client's
    // address, then who it concerned (`who`, e.g. account="NAME"). Never a password or token.
    void LogSecurityEvent(std::string_view event, const std::string& clientAddress, const std::string& who);

    Store& store_;
    const UtcClock& clock_;
    SessionService& sessions_;
    EncodedCodeList& codes_;
    CodeListReplies codeReplies_;
    std::shared_ptr<spdlog::logger> errorLog_;
    PairRateLimit failedSignIns_;
    PairRateLimit newSessions_;
    PushSendRoute* push_ = nullptr;
    PublicFeeds* feeds_ = nullptr;
    const WebFiles* web_ = nullptr;
    EventHub* events_ = nullptr;
    std::function<void()> onCodeAdded_;
    ServerMetrics* metrics_ = nullptr;
};

// An envelope with HTTP status `status`, "success" true for 2xx.
ApiReply EnvelopeReply(int status, std::vector<std::string> messages,
                       nlohmann::ordered_json data = nlohmann::ordered_json::object());

// The access token carried by an "Authorization" value: the bare token, or "Bearer " and the token.
std::string_view AccessTokenOf(std::string_view authorization);

// Whether an If-None-Match value (a list of entity tags or "*") matches `etag`.
bool EtagMatches(std::string_view ifNoneMatch, std::string_view etag);

}  // namespace server
