/*
 * Turns an API request into a reply for shift codes, sign-in sessions, feeds, pushes, event
 * streams and web files. Handle waits for the reply and HandleAsync passes it to a callback; both
 * go through Dispatch, which finds the route, checks the caller's role where the route asks for
 * Reader or Admin, and runs a method that either returns its reply or takes the callback over.
 * Failures become replies in Fail, which logs faults on this side and leaves the wording to
 * ProblemReply. Code changes go to the store first and then to the cached code list, before the
 * reply is sent. Sign-ins pass two limiters in Admit, and Conclude settles what was counted there
 * once the password check is over.
 */
#include "server/ApiHandler.h"

#include <future>
#include <optional>

#include "server/AcceptEncoding.h"
#include "server/CodeJson.h"
#include "server/CodeRules.h"
#include "server/EventHub.h"
#include "server/HttpDate.h"
#include "server/JsonInput.h"
#include "server/PushSendRoute.h"
#include "server/ReplyEnvelope.h"
#include "server/TextRules.h"
#include "server/WebFiles.h"

namespace server {
namespace {

// Inclusive: 1024 bytes pass and 1025 do not. ReadSignIn compares it with size(), so a character
// that takes several UTF-8 bytes counts for each of them. The refusal there spells the number out,
// so change both together.
constexpr std::size_t kMaxPasswordBytes = 1024;

// A string member of a request object; missing or not a string names the member.
Outcome<std::string> StringMember(const nlohmann::json& object, const char* name) {
    const auto it = object.find(name);
    if (it == object.end()) {
        return Failure{Problem::InvalidField, std::string("\"") + name + "\" is required"};
    }
    if (!it->is_string()) {
        return Failure{Problem::InvalidField, std::string("\"") + name + "\" must be a string"};
    }
    return it->get<std::string>();
}

// Shared by CreateSession and RefreshSession so that both answer with the same members. It holds
// both tokens in plain text, one reason why EnvelopeReply marks its replies no-store.
nlohmann::ordered_json SessionPayload(const IssuedSession& s) {
    nlohmann::ordered_json data;
    data["session_id"] = s.session_id;
    data["access_token"] = s.access_token;
    data["access_token_expiry"] = common::FormatDateText(s.access_token_expiry);
    data["refresh_token"] = s.refresh_token;
    data["refresh_token_expiry"] = common::FormatDateText(s.refresh_token_expiry);
    return data;
}

}  // namespace

ApiReply EnvelopeReply(int status, std::vector<std::string> messages, nlohmann::ordered_json data) {
    const nlohmann::ordered_json envelope = Envelope(status, std::move(messages), std::move(data));
    ApiReply reply;
    reply.status = status;
    // Replace, never throw, on the odd invalid UTF-8 byte: a reply must always go out.
    reply.body = envelope.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    reply.headers.emplace_back("Cache-Control", "no-store");
    return reply;
}

// Accepts the token with or without a "Bearer " prefix in any letter case: "BEARER abc" and "abc"
// both give "abc". The result is a view into the argument, so it must not outlive the request's
// header string. An empty or blank header gives an empty view, which RefreshSession answers with
// MissingToken.
std::string_view AccessTokenOf(std::string_view authorization) {
    authorization = TrimHeaderSpace(authorization);
    constexpr std::string_view bearer = "Bearer ";
    if (authorization.size() > bearer.size()) {
        bool isBearer = true;
        for (std::size_t i = 0; i < bearer.size(); ++i) {
            const char c = authorization[i];
            // Setting bit 0x20 folds ASCII case: 'B' is 0x42 and becomes 0x62, the same as 'b'.
            // The space already has that bit and is unchanged.
            if ((c | 0x20) != (bearer[i] | 0x20)) {
                isBearer = false;
                break;
            }
        }
        if (isBearer) {
            return TrimHeaderSpace(authorization.substr(bearer.size()));
        }
    }
    return authorization;
}

// Walks the comma-separated list one tag at a time. With the list W/"a", "b" and the etag "b", the
// first turn strips W/ and compares "a", and the second one matches. Since the list is cut at each
// comma and W/ is dropped only from the client's side, the etag passed in must contain no comma
// and carry no W/ prefix. An empty list matches nothing.
bool EtagMatches(std::string_view ifNoneMatch, std::string_view etag) {
    while (!ifNoneMatch.empty()) {
        const auto comma = ifNoneMatch.find(',');
        std::string_view tag = TrimHeaderSpace(ifNoneMatch.substr(0, comma));
        ifNoneMatch = comma == std::string_view::npos ? std::string_view{} : ifNoneMatch.substr(comma + 1);
        if (tag == "*") {
            return true;
        }
        if (tag.starts_with("W/")) {
            tag.remove_prefix(2);  // If-None-Match compares weakly
        }
        if (tag == etag) {
            return true;
        }
    }
    return false;
}

// The meaning of `detail` depends on the problem: the whole message for InvalidField, a reason to
// append for MalformedJson, a byte limit for PushTooLarge, the allowed methods for
// MethodNotAllowed, and a wait in seconds for a 429. For Internal and StoreFailure it stays out of
// the message, so exception and database text does not reach the client.
ApiReply ApiHandler::ProblemReply(const Failure& failure) {
    const ProblemInfo info = Describe(failure.problem);
    std::string message = info.message;
    if (failure.problem == Problem::InvalidField && !failure.detail.empty()) {
        message = failure.detail;
    } else if (failure.problem == Problem::MalformedJson && !failure.detail.empty()) {
        message += ": " + failure.detail;  // says why, never quotes the body
    } else if (failure.problem == Problem::PushTooLarge) {
        message += ": its packets take at most " + failure.detail + " bytes";
    }
    ApiReply reply = EnvelopeReply(info.status, {std::move(message)});
    if (failure.problem == Problem::MethodNotAllowed) {
        reply.headers.emplace_back("Allow", failure.detail);
    }
    if (info.status == 401) {
        reply.headers.emplace_back("WWW-Authenticate", "Token");
    }
    // A limiter's wait arrives as text: a detail of "30" is sent as Retry-After: 30. Without one
    // the client is told to wait a second.
    if (info.status == 429) {
        reply.headers.emplace_back("Retry-After", failure.detail.empty() ? "1" : failure.detail);
    }
    if (info.status == 503) {
        reply.headers.emplace_back("Retry-After", "1");
    }
    return reply;
}

// The two limiters count different things over their own windows: sign-ins that failed, and
// sessions created. `errorLog` may be null; Fail and LogSecurityEvent test it before use.
ApiHandler::ApiHandler(Store& store, const UtcClock& clock, SessionService& sessions, EncodedCodeList& codes,
                       std::shared_ptr<spdlog::logger> errorLog, SignInLimits signIn)
    : store_(store),
      clock_(clock),
      sessions_(sessions),
      codes_(codes),
      errorLog_(std::move(errorLog)),
      failedSignIns_(signIn.failures, signIn.failureWindow),
      newSessions_(signIn.sessions, signIn.sessionWindow) {}

// Looks the route up among all parts, not just those PartsOn reports, so the lane does not depend
// on what this handler serves. A request that matches no route gets AtOnce.
ApiHandler::Lane ApiHandler::LaneOf(const ApiRequest& request) {
    const Route* route = FindRoute(Routes(), request.method, request.target, kAllParts).match.route;
    return route != nullptr ? route->lane : Lane::AtOnce;
}

bool ApiHandler::CommitsAtOnce(const ApiRequest& request) const {
    // The write lane's routes answered later are the code changes, which the store answers
    // through a callback once committed; the others wait for their write.
    const Route* route = FindRoute(Routes(), request.method, request.target, PartsOn()).match.route;
    return route != nullptr && route->lane == Lane::Write && route->later != nullptr &&
           store_.ChangesCommitAtOnce();
}

// Looks at a sign-in ahead of serving it, without touching the limiters or producing a reply. An
// empty plan stands for a body that could not be read or an exception. Otherwise `key` and
// `attempt` are set together or not at all, which is why the key is cleared when the name is too
// long to keep.
ApiHandler::SignInPlan ApiHandler::PlanSignIn(const ApiRequest& request) const noexcept {
    try {
        auto attempt = ReadSignIn(request);
        if (!attempt.ok()) {
            return {};  // served the ordinary way, which answers whatever is wrong with it
        }
        const SignInAttempt& words = attempt.value();
        SignInPlan plan{sessions_.RecentlyVerified(words.username, words.password),
                        sessions_.SignInKey(words.username, words.password), std::nullopt};
        // A name longer than any account's is never parked: what waits stays small.
        if (plan.key && words.username.size() <= kMaxAccountNameBytes) {
            // The move comes last because `words` refers into `attempt`: the verdict, the key and
            // the length test above need the strings still in place.
            plan.attempt = std::move(attempt).value();
        } else {
            plan.key.reset();
        }
        return plan;
    } catch (const std::exception&) {
        return {};
    }
}

// Serves the same routes as HandleAsync but blocks the calling thread until the answer is there.
// `reply` writes to a promise on this stack frame, which works because get() does not return
// before the callback has run. A route that takes `reply` over must therefore call it exactly
// once: with no call this thread waits forever.
ApiReply ApiHandler::Handle(const ApiRequest& request) noexcept {
    try {
        std::promise<ApiReply> replied;
        auto later = replied.get_future();
        Reply reply = [&replied](ApiReply answer) { replied.set_value(std::move(answer)); };
        if (auto now = Dispatch(request, Answering::Waiting, reply)) {
            return std::move(*now);
        }
        return later.get();
    } catch (const std::exception& e) {
        return Fail(Failure{Problem::Internal, e.what()});
    } catch (...) {
        return Fail(Failure{Problem::Internal, "unknown exception"});
    }
}

void ApiHandler::HandleAsync(const ApiRequest& request, Reply reply) noexcept {
    std::optional<ApiReply> now;
    // Only a route that has not taken `reply` over can fail here.
    try {
        now = Dispatch(request, Answering::Later, reply);
    } catch (const std::exception& e) {
        now = Fail(Failure{Problem::Internal, e.what()});
    } catch (...) {
        now = Fail(Failure{Problem::Internal, "unknown exception"});
    }
    // A value here means that no route took `reply` over, so it is called from here; an empty one
    // leaves the call to the route. That keeps it to one answer per request.
    if (now) {
        reply(std::move(*now));
    }
}

// Returns the reply when it is already known, or nothing when a `later` route has taken `reply`
// over and will call it itself. Callers must then leave `reply` alone.
std::optional<ApiReply> ApiHandler::Dispatch(const ApiRequest& request, Answering answering, Reply& reply) {
    RouteLookup found = FindRoute(Routes(), request.method, request.target, PartsOn());
    if (found.match.route == nullptr) {
        return Unrouted(request, found.allow);
    }
    found.match.answering = answering;
    const Route& route = *found.match.route;
    // Routes with another kind of access run without a check here and have to look at the
    // credentials themselves, as RefreshSession and DeleteSession do with the access token. The
    // role check comes before the route runs, so a refused caller causes no change.
    if (route.access == Access::Reader || route.access == Access::Admin) {
        const Role role = route.access == Access::Admin ? Role::Admin : Role::Reader;
        if (auto caller = Authorize(request, role); !caller.ok()) {
            return Fail(caller.failure());
        }
    }
    // A route fills one of two member pointers: `now` returns its reply, `later` answers through
    // the callback. `later` is called without a test, so a route with no `now` must have it.
    if (route.now != nullptr) {
        return (this->*route.now)(request, found.match);
    }
    (this->*route.later)(request, found.match, reply);
    return std::nullopt;
}

// A non-empty `allow` means that the path exists under other methods, so the answer names them
// instead of trying the path as a web file. Methods other than GET and HEAD never reach the web
// files.
ApiReply ApiHandler::Unrouted(const ApiRequest& request, const std::string& allow) {
    if (!allow.empty()) {
        return Fail(Failure{Problem::MethodNotAllowed, allow});
    }
    // Any other path may name a file of the web page.
    if (web_ != nullptr && (request.method == "GET" || request.method == "HEAD")) {
        return WebFile(request, RouteMatch{});
    }
    return Fail(Failure{Problem::NoSuchRoute, {}});
}

// Builds the set of served parts from which optional members are present. Feed, SendPush and
// OpenEventStream use their pointers without a null test, so their routes must be matched only
// while their part is in this set. Core is always in it.
Parts ApiHandler::PartsOn() const {
    Parts on = static_cast<Parts>(Part::Core);
    const auto add = [&on](bool served, Part part) { on |= served ? static_cast<Parts>(part) : 0u; };
    add(feeds_ != nullptr, Part::Feeds);
    add(push_ != nullptr, Part::Push);
    add(events_ != nullptr, Part::Events);
    add(web_ != nullptr, Part::Web);
    return on;
}

void ApiHandler::SendPush(const ApiRequest& request, const RouteMatch& match, Reply& reply) {
    // The callback may run after this call has returned, so it owns what it needs: a copy of the
    // client address, the route's pattern and the reply itself.
    push_->Handle(request, [this, address = request.clientAddress, path = match.route->pattern,
                            reply = std::move(reply)](ApiReply answer) {
        if (metrics_ != nullptr) {
            metrics_->PushSendDone(answer.status);
        }
        // The callback sees only the finished reply, so a refused key is recognised by its status.
        // Any other push answer with that same status would be logged as a refused key too.
        if (answer.status == Describe(Problem::WrongPushKey).status) {
            LogSecurityEvent("push key refused", address, "route=" + std::string(path));
        }
        reply(std::move(answer));
    });
}

ApiReply ApiHandler::WebFile(const ApiRequest& request, const RouteMatch&) {
    if (auto file = web_->Reply(request)) {
        return std::move(*file);
    }
    return Fail(Failure{Problem::NoSuchRoute, {}});
}

// The usual way to answer a failure. Only Internal and StoreFailure can reach the error log; what
// a client did wrong, such as a bad field or an unknown route, is answered without a log line.
ApiReply ApiHandler::Fail(const Failure& failure) {
    // An unreachable database is logged once per outage by the store, not once per request.
    const bool logged = failure.problem == Problem::Internal ||
                        (failure.problem == Problem::StoreFailure && !IsStoreUnreachable(failure.detail));
    if (logged && errorLog_) {
        // Database messages may span lines and quote what a client sent: one escaped line.
        errorLog_->error("request failed: {}", EscapeForLog(failure.detail));
    }
    return ProblemReply(failure);
}

// The address is escaped here but `who` is written as it comes, so callers must escape any client
// text in it, as AccountNamed does. `event` also goes to the metrics; callers pass fixed wording
// and put what varies into `who`.
void ApiHandler::LogSecurityEvent(std::string_view event, const std::string& clientAddress,
                                  const std::string& who) {
    if (metrics_ != nullptr) {
        metrics_->SecurityEvent(event);
    }
    if (errorLog_) {
        errorLog_->warn("security: {} client={} {}", event, EscapeForLog(clientAddress), who);
    }
}

namespace {
std::string AccountNamed(const std::string& name) {
    return "account=\"" + EscapeForLog(name) + "\"";
}
std::string AccountNumbered(int id) {
    return "account-id=" + std::to_string(id);
}
}  // namespace

ApiReply ApiHandler::OpenEventStream(const ApiRequest& request, const RouteMatch&) {
    if (request.method == "HEAD") {
        ApiReply head;  // what a stream would start with, without opening one
        head.headers.emplace_back("Content-Type", "text/event-stream");
        head.headers.emplace_back("Cache-Control", "no-store");
        return head;
    }
    // Nothing returned means that no further stream can be opened now, which is answered as Busy.
    // Otherwise the stream travels in the reply in place of a body.
    auto stream = events_->Open();
    if (!stream) {
        return Fail(Failure{Problem::Busy, {}});
    }
    ApiReply reply;
    reply.eventStream = std::move(stream);
    return reply;
}

// Used by callbacks that finish a request after its route has returned, when the try blocks in
// Handle and HandleAsync no longer cover them. Whatever `make` throws becomes an Internal reply,
// so the client still gets an answer.
template <typename Make>
void ApiHandler::Answer(const Reply& reply, Make&& make) noexcept {
    ApiReply answer;
    try {
        answer = make();
    } catch (const std::exception& e) {
        answer = Fail(Failure{Problem::Internal, e.what()});
    } catch (...) {
        answer = Fail(Failure{Problem::Internal, "unknown exception"});
    }
    // Outside the try on purpose: if `reply` itself threw inside it, the handler above would build
    // a second answer and `reply` would be called twice.
    reply(std::move(answer));
}

ApiReply ApiHandler::Health(const ApiRequest&, const RouteMatch&) {
    if (auto answered = store_.Ping(); !answered.ok()) {
        return Fail(Failure{Problem::StoreFailure, answered.error()});
    }
    return EnvelopeReply(200, {"The code store answers"});
}

// Checks the body without looking at any account, and stops at the first thing wrong: JSON,
// object, username, password. The attempt owns its strings and the client address, so it can be
// kept after the request is gone. The name's length is not limited here; PlanSignIn applies its
// own limit.
Outcome<ApiHandler::SignInAttempt> ApiHandler::ReadSignIn(const ApiRequest& request) {
    auto parsed = ParseJsonInput(request.body);
    if (!parsed.ok()) {
        return parsed.failure();
    }
    const nlohmann::json& json = parsed.value();
    if (!json.is_object()) {
        return Failure{Problem::MalformedJson, {}};
    }
    auto username = StringMember(json, "username");
    if (!username.ok()) {
        return username.failure();
    }
    if (!IsAcceptableText(username.value())) {
        return Failure{Problem::InvalidField, "\"username\" must not contain control characters"};
    }
    auto password = StringMember(json, "password");
    if (!password.ok()) {
        return password.failure();
    }
    if (password.value().size() > kMaxPasswordBytes) {
        return Failure{Problem::InvalidField, "\"password\" must be at most 1024 bytes"};
    }
    return SignInAttempt{std::move(username).value(), std::move(password).value(), request.clientAddress};
}

void ApiHandler::CreateSession(const ApiRequest& request, const RouteMatch& match, Reply& reply) {
    auto attempt = ReadSignIn(request);
    if (!attempt.ok()) {
        return reply(Fail(attempt.failure()));
    }
    // In the Waiting case Handle blocks its thread anyway, so the password check runs right here.
    // Otherwise SignInAsync finishes through the callback. The two also count failures
    // differently: ahead of the check here, and only once judged wrong there.
    if (match.answering == Answering::Waiting) {
        return reply(SignInOrFail(attempt.value(), Verdict::Unknown).reply);
    }
    SignInAsync(attempt.value(), std::move(reply));
}

// Besides the reply it returns what was learnt about the password: Right or Wrong once it was
// judged, Unknown when a limit, a store failure or an exception came first. `known` passes in an
// earlier verdict; with Wrong the check is skipped, but both limits still apply.
ApiHandler::SignInAnswer ApiHandler::SignIn(const SignInAttempt& attempt, Verdict known) noexcept {
    try {
        return SignInOrFail(attempt, known);
    } catch (const std::exception& e) {
        return {Fail(Failure{Problem::Internal, e.what()}), Verdict::Unknown};
    } catch (...) {
        return {Fail(Failure{Problem::Internal, "unknown exception"}), Verdict::Unknown};
    }
}

void ApiHandler::SignInAsync(const SignInAttempt& attempt, Reply reply) noexcept {
    std::optional<SignInAnswer> early;
    try {
        early = Admit(attempt, Verdict::Unknown, FailureCount::WhenWrong);
        if (!early) {
            // `reply` is copied into the callback and not moved, so that if this call throws, the
            // catch blocks below still have one to answer with.
            sessions_.CreateAsync(
                attempt.username, attempt.password,
                [this, name = attempt.username, address = attempt.clientAddress,
                 reply](Outcome<IssuedSession> session) {
                    Answer(reply, [&] {
                        return Conclude(name, address, FailureCount::WhenWrong, std::move(session)).reply;
                    });
                });
            return;
        }
    } catch (const std::exception& e) {
        early = SignInAnswer{Fail(Failure{Problem::Internal, e.what()}), Verdict::Unknown};
    } catch (...) {
        early = SignInAnswer{Fail(Failure{Problem::Internal, "unknown exception"}), Verdict::Unknown};
    }
    reply(std::move(early->reply));
}

// Returns an answer when the sign-in ends here, or nothing when the password still has to be
// checked. In the second case a session has been counted, and with Ahead a failure as well, so
// each admitted attempt must be followed by Conclude with the same `count`, or those counts stay.
std::optional<ApiHandler::SignInAnswer> ApiHandler::Admit(const SignInAttempt& attempt, Verdict known,
                                                          FailureCount count) {
    // Both limits are checked before any password check, so a pair past either costs nothing.
    const std::string& name = attempt.username;
    const std::string& address = attempt.clientAddress;
    const auto now = clock_.Now();
    // Ahead counts this try as a failure before the password is checked, so tries running side by
    // side count against each other; Conclude takes it back if the password turns out right or was
    // never judged. WhenWrong only asks whether the pair is held off and counts nothing yet.
    const auto failuresWait = count == FailureCount::Ahead ? failedSignIns_.Take(name, address, now)
                                                           : failedSignIns_.HeldOff(name, address, now);
    if (failuresWait.count() > 0) {
        LogSecurityEvent("sign-in locked", address, AccountNamed(name));
        return SignInAnswer{Fail(Failure{Problem::TooManyFailures, std::to_string(failuresWait.count())}),
                            Verdict::Unknown};
    }
    // The session is counted before it exists and given back on each later path that creates none.
    // A try refused here says nothing about the password, so a failure counted ahead is returned.
    if (const auto wait = newSessions_.Take(name, address, now); wait.count() > 0) {
        if (count == FailureCount::Ahead) {
            failedSignIns_.GiveBack(name, address);
        }
        return SignInAnswer{Fail(Failure{Problem::TooManySessions, std::to_string(wait.count())}),
                            Verdict::Unknown};
    }
    // The failure stays counted because Ahead took it above. SignInAsync, which counts with
    // WhenWrong, passes Unknown and so never gets here.
    if (known == Verdict::Wrong) {
        newSessions_.GiveBack(name, address);
        LogSecurityEvent("sign-in failed", address, AccountNamed(name));
        return SignInAnswer{Fail(Failure{Problem::BadCredentials, {}}), Verdict::Wrong};
    }
    return std::nullopt;
}

// Settles the counts Admit made. Right password: the failures are forgotten and the session stays
// counted. Wrong password: the session is given back and one failure stays, counted now for
// WhenWrong or already for Ahead. Any other failure, such as an unreachable store: both are given
// back, and the verdict is Unknown so that it is not taken for a wrong password.
ApiHandler::SignInAnswer ApiHandler::Conclude(const std::string& name, const std::string& address,
                                              FailureCount count, Outcome<IssuedSession> session) {
    if (!session.ok()) {
        newSessions_.GiveBack(name, address);
        const bool judged = session.failure().problem == Problem::BadCredentials;
        if (judged) {
            if (count == FailureCount::WhenWrong) {
                failedSignIns_.Take(name, address, clock_.Now());
            }
            LogSecurityEvent("sign-in failed", address, AccountNamed(name));
        } else if (count == FailureCount::Ahead) {
            failedSignIns_.GiveBack(name, address);  // the password was never judged
        }
        return {Fail(session.failure()), judged ? Verdict::Wrong : Verdict::Unknown};
    }
    failedSignIns_.Forget(name, address);
    return {EnvelopeReply(201, {"Session created"}, SessionPayload(session.value())), Verdict::Right};
}

ApiHandler::SignInAnswer ApiHandler::SignInOrFail(const SignInAttempt& attempt, Verdict known) {
    if (auto early = Admit(attempt, known, FailureCount::Ahead)) {
        return std::move(*early);
    }
    return Conclude(attempt.username, attempt.clientAddress, FailureCount::Ahead,
                    sessions_.Create(attempt.username, attempt.password));
}

// Needs the access token from the header and the refresh token from the body, both belonging to
// the session in the path. The header is checked first, so a request without a token gets
// MissingToken even if its body is malformed. Of the refusals only a reused refresh token is
// logged as a security event.
ApiReply ApiHandler::RefreshSession(const ApiRequest& request, const RouteMatch& match) {
    const int sessionId = match.id;
    const std::string_view token = AccessTokenOf(request.authorization);
    if (token.empty()) {
        return Fail(Failure{Problem::MissingToken, {}});
    }
    auto parsed = ParseJsonInput(request.body);
    if (!parsed.ok()) {
        return Fail(parsed.failure());
    }
    const nlohmann::json& json = parsed.value();
    if (!json.is_object()) {
        return Fail(Failure{Problem::MalformedJson, {}});
    }
    auto refreshToken = StringMember(json, "refresh_token");
    if (!refreshToken.ok()) {
        return Fail(refreshToken.failure());
    }
    auto session = sessions_.Refresh(sessionId, token, refreshToken.value());
    if (!session.ok()) {
        if (session.failure().problem == Problem::RefreshReused) {
            LogSecurityEvent("refresh token reused", request.clientAddress,
                             "session=" + std::to_string(sessionId));
        }
        return Fail(session.failure());
    }
    return EnvelopeReply(200, {"Session refreshed"}, SessionPayload(session.value()));
}

ApiReply ApiHandler::DeleteSession(const ApiRequest& request, const RouteMatch& match) {
    const int sessionId = match.id;
    auto deleted = sessions_.Delete(sessionId, AccessTokenOf(request.authorization));
    if (!deleted.ok()) {
        return Fail(deleted.failure());
    }
    // One answer whether or not anything was deleted: see SessionService::Delete.
    nlohmann::ordered_json data;
    data["session_id"] = sessionId;
    return EnvelopeReply(200, {"Session deleted"}, std::move(data));
}

// Establishes who is calling before looking at the role, so an unknown token fails as the session
// service says, and only a known account without the Admin role gets NotAdmin and a log line.
// Asking for Reader accepts any authenticated caller.
Outcome<Caller> ApiHandler::Authorize(const ApiRequest& request, Role role) {
    auto caller = sessions_.Authenticate(AccessTokenOf(request.authorization));
    if (!caller.ok()) {
        return caller;
    }
    if (role == Role::Admin && caller.value().role != Role::Admin) {
        LogSecurityEvent("admin route refused", request.clientAddress,
                         AccountNumbered(caller.value().accountId));
        return Problem::NotAdmin;
    }
    return caller;
}

ApiReply ApiHandler::ListCodes(const ApiRequest& request, const RouteMatch&) {
    // The list is held by this call for as long as the reply is being built. Null means that none
    // could be loaded, which is reported as a store failure and not as an empty list.
    const auto list = codes_.Current();
    if (!list) {
        return Fail(Failure{Problem::StoreFailure, "the code list could not be loaded"});
    }
    return codeReplies_.Reply(list, AcceptsGzip(request.acceptEncoding), request.ifNoneMatch);
}

// The callback may run after the request is gone, so the three headers FeedReply needs are copied
// into it. Any pattern other than "/feed.json" on a route using this method yields Atom.
void ApiHandler::Feed(const ApiRequest& request, const RouteMatch& match, Reply& reply) {
    const FeedFormat format = match.route->pattern == "/feed.json" ? FeedFormat::Json : FeedFormat::Atom;
    feeds_->Get(format, request.target,
                [this, reply = std::move(reply), acceptEncoding = request.acceptEncoding,
                 ifNoneMatch = request.ifNoneMatch, ifModifiedSince = request.ifModifiedSince](
                    Outcome<std::shared_ptr<const FeedDocument>> document) {
                    Answer(reply, [&] {
                        if (!document.ok()) {
                            return Fail(document.failure());
                        }
                        const auto& feed = document.value();
                        return FeedReply(*feed, feed, acceptEncoding, ifNoneMatch, ifModifiedSince);
                    });
                });
}

ApiReply ApiHandler::FeedReply(const FeedDocument& feed, std::shared_ptr<const FeedDocument> owner,
                               const std::string& acceptEncoding, const std::string& ifNoneMatch,
                               const std::string& ifModifiedSince) {
    // An empty gzipBody means that the document has no compressed form, and the plain one is sent
    // even to clients that accept gzip. Each form has its own etag, so a client holding the plain
    // form that now asks for gzip gets a full reply, not a 304.
    const bool gzip = !feed.gzipBody.empty() && AcceptsGzip(acceptEncoding);
    const std::string& etag = gzip ? feed.gzipEtag : feed.etag;
    ApiReply reply;
    reply.headers.emplace_back("Content-Type", feed.contentType);
    reply.headers.emplace_back("ETag", etag);
    reply.headers.emplace_back("Last-Modified", FormatHttpDate(feed.lastModified));
    reply.headers.emplace_back("Cache-Control", "public, max-age=60");
    reply.headers.emplace_back("Access-Control-Allow-Origin", "*");
    reply.headers.emplace_back("Vary", "Accept-Encoding");  // shared caches keep both forms apart
    // If-None-Match wins over If-Modified-Since when both are sent.
    bool unchanged = false;
    // A non-empty If-None-Match that does not match gives a 200 even if the date alone would have
    // given a 304. With only a date, a feed last modified at 12:00:00 is unchanged for 12:00:00
    // and changed for 11:59:59. A date that cannot be parsed counts as none, so the feed is sent.
    if (!ifNoneMatch.empty()) {
        unchanged = EtagMatches(ifNoneMatch, etag);
    } else if (const auto since = ParseHttpDate(ifModifiedSince)) {
        unchanged = feed.lastModified <= *since;
    }
    reply.status = unchanged ? 304 : 200;
    if (!unchanged) {
        if (gzip) {
            reply.headers.emplace_back("Content-Encoding", "gzip");
        }
        // Points at the string inside the document while sharing ownership of the whole document,
        // so the body is sent without a copy and stays alive until the reply is done with it.
        // Moving `owner` leaves `feed` valid, because the new pointer now holds the document.
        reply.sharedBody =
            std::shared_ptr<const std::string>(std::move(owner), gzip ? &feed.gzipBody : &feed.body);
    }
    return reply;
}

void ApiHandler::AddCode(const ApiRequest& request, const RouteMatch&, Reply& reply) {
    auto body = ParseCodeBody(request.body);
    if (!body.ok()) {
        return reply(Fail(body.failure()));
    }
    auto fields = ValidateNewCode(body.value(), clock_);
    if (!fields.ok()) {
        return reply(Fail(fields.failure()));
    }
    // The callback keeps its own copy of the validated fields to compare with a record that
    // already holds the same code text. Both early returns above come before `reply` is moved in
    // here, so they can still use it.
    store_.InsertCodeAsync(fields.value(), [this, fields = fields.value(),
                                            reply = std::move(reply)](common::Result<CodeWrite> stored) {
        Answer(reply, [&] {
            if (!stored.ok()) {
                return Fail(Failure{Problem::StoreFailure, stored.error()});
            }
            if (const auto& holder = stored.value().holder) {
                // The same code sent again (a retry whose first reply was lost) gets the stored record.
                if (holder->fields == fields) {
                    return CodeReply(200, "Shift code already exists", *holder);
                }
                return CodeTextTakenReply(*holder);
            }
            // With no error and no holder the store has written the record, so `written` is used
            // without a test. Only this path runs onCodeAdded_; a repeated request answered from
            // the stored record does not announce the code twice.
            const StoredCode& created = *stored.value().written;
            codes_.Upsert(created);  // before the reply: the writer's next read sees its change
            if (onCodeAdded_) {
                onCodeAdded_();
            }
            return CodeReply(201, "Shift code created", created);
        });
    });
}

void ApiHandler::ChangeCode(const ApiRequest& request, const RouteMatch& match, Reply& reply) {
    auto body = ParseCodeBody(request.body);
    if (!body.ok()) {
        return reply(Fail(body.failure()));
    }
    auto change = ValidateCodeChange(body.value(), clock_);
    if (!change.ok()) {
        return reply(Fail(change.failure()));
    }
    store_.UpdateCodeAsync(match.id, change.value(),
                           [this, reply = std::move(reply)](common::Result<CodeWrite> stored) {
                               Answer(reply, [&] {
                                   if (!stored.ok()) {
                                       return Fail(Failure{Problem::StoreFailure, stored.error()});
                                   }
                                   // The order matters: a holder means that another record has
                                   // this code text, and only without one does a missing `written`
                                   // mean that the id does not exist. Both must be ruled out
                                   // before `written` is dereferenced.
                                   if (stored.value().holder) {
                                       return CodeTextTakenReply(*stored.value().holder);
                                   }
                                   if (!stored.value().written) {
                                       return Fail(Failure{Problem::NoSuchCode, {}});
                                   }
                                   codes_.Upsert(*stored.value().written);
                                   return CodeReply(200, "Shift code updated", *stored.value().written);
                               });
                           });
}

ApiReply ApiHandler::CodeReply(int status, const char* message, const StoredCode& code) {
    nlohmann::ordered_json data;
    data["id"] = code.id;
    data["shiftCode"] = CodeObject(code);
    return EnvelopeReply(status, {message}, std::move(data));
}

// Built here and not through Fail because the reply also carries the record that holds the text,
// which ProblemReply has no room for. The client can then go on with that id instead of searching
// for it.
ApiReply ApiHandler::CodeTextTakenReply(const StoredCode& holder) {
    const ProblemInfo info = Describe(Problem::CodeTextTaken);
    nlohmann::ordered_json data;
    data["id"] = holder.id;
    data["shiftCode"] = CodeObject(holder);
    return EnvelopeReply(info.status, {std::string(info.message) + ": id " + std::to_string(holder.id)},
                         std::move(data));
}

void ApiHandler::RemoveCode(const ApiRequest&, const RouteMatch& match, Reply& reply) {
    const int codeId = match.id;
    store_.DeleteCodeAsync(codeId, [this, codeId, reply = std::move(reply)](common::Result<bool> deleted) {
        Answer(reply, [&] {
            if (!deleted.ok()) {
                return Fail(Failure{Problem::StoreFailure, deleted.error()});
            }
            if (!deleted.value()) {
                return Fail(Failure{Problem::NoSuchCode, {}});
            }
            // Only after the store has confirmed the deletion, so a failed one leaves the cached
            // list as it was. Deleting the same id again finds nothing in the store and gets
            // NoSuchCode above.
            codes_.Erase(codeId);
            nlohmann::ordered_json data;
            data["id"] = codeId;
            return EnvelopeReply(200, {"Shift code deleted"}, std::move(data));
        });
    });
}

}  // namespace server
