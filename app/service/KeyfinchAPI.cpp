/*
 * Turns each call on the code service into an Operation, a bundle of callbacks, and hands it to
 * Run. Run checks the retry budget, validates the session where asked, waits for the single
 * request slot, builds and sends the request, and gives the reply to the operation's callbacks. A
 * failed attempt ends either in a refusal or in a wait and a new task running the same Operation.
 * The operations share retryCount, requestInProgress and savedData, so one request's outcome
 * affects the next. This needs no locks on the main thread, but shared state may change across a
 * co_await.
 */
#include "app/service/KeyfinchAPI.h"

#include <fmt/format.h>

#include <cassert>
#include <chrono>
#include <cmath>
#include <exception>
#include <memory>
#include <optional>

#include "app/model/ConnectionAlert.h"
#include "app/model/Log.h"
#include "app/model/RequestFailure.h"
#include "app/service/RefreshToken.h"
#include "app/service/ServiceReplies.h"
#include "app/service/Session.h"
#include "engine/core/Awaitables.h"
#include "platform/http/RetryAfter.h"
#include "platform/http/Transport.h"

namespace kf {
namespace {

// Treats a token as expired one minute early, so that it does not run out between the check and
// the arrival of the request that uses it.
constexpr std::chrono::minutes kExpiryMargin{1};

const char* MethodText(KeyfinchAPI::APIRequestType type) {
    switch (type) {
        case KeyfinchAPI::APIRequestType::POST:
            return "POST";
        case KeyfinchAPI::APIRequestType::DELETE:
            return "DELETE";
        case KeyfinchAPI::APIRequestType::GET:
            return "GET";
        case KeyfinchAPI::APIRequestType::PATCH:
            return "PATCH";
    }
    // Reached only by a value outside the enumeration, since the switch covers the four named
    // ones.
    return "GET";
}

// Whole units from `now` to `until`, rounded to the nearest, a half to the even neighbour.
template <typename Period>
long long RoundedUntil(common::DateTime until, common::DateTime now) {
    // With a period of 60 seconds, 150 seconds is 2.5 units and gives 2, while 210 seconds is 3.5
    // and gives 4. A moment already past gives a negative count.
    const double units = std::chrono::duration<double, Period>(until - now).count();
    const double rounded = std::nearbyint(units);  // the default rounding mode: half to even
    return static_cast<long long>(rounded);
}

}  // namespace

void KeyfinchAPI::Awake() {
    // The operations use these pointers without testing them. The check exists only in builds with
    // assertions enabled; with NDEBUG defined it disappears.
    assert(savedData != nullptr && appManager != nullptr && log != nullptr &&
           "the builder sets KeyfinchAPI's saved data, host and log");
}

// The request callbacks read these fields on each attempt, so a retry still waiting goes out with
// the new values. Paths are appended as plain text: "/sessions" brings its own slash, while
// codesPath follows the endpoint with nothing put between them.
void KeyfinchAPI::ApplyConfig(const AppConfig& config) {
    apiEndpoint = config.apiEndpoint;
    codesEndpoint = config.codesPath;
    apiUsername = config.apiUsername;
    apiPassword = config.apiPassword;
    allowInsecureHttp = config.allowInsecureHttp;
}

// ---- Session operations ----

engine::Task KeyfinchAPI::ValidateSession() {
    // -1 is the mark for "no session stored"; a completed DeleteSession writes it back.
    if (savedData->session_id == -1) {
        Print("Session doesn't exist, starting coroutine to create session...");
        co_await PostSession();
        co_return;
    }
    const common::DateTime now = utcNow();
    // The order matters: a live access token costs no request, a live refresh token costs one, and
    // only when both have run out is the session replaced with two.
    if (ExpiresLater(savedData->access_token_expiry, now)) {
        Print("Access token is valid, ValidateSession yield break... ");
        co_return;
    }
    if (ExpiresLater(savedData->refresh_token_expiry, now)) {
        Print("Refresh token is valid, starting coroutine to patch current session");
        co_await PatchSession();
        co_return;
    }
    Print("Refresh token has expired, starting coroutine to delete current session...");
    // The deletion is awaited first because it needs the stored id and access token, which the
    // following PostSession overwrites. Its outcome is not examined: a new session is requested
    // even if the deletion failed.
    co_await DeleteSession();
    Print("Current session deleted, starting coroutine to create session...");
    co_await PostSession();
    Print("Yield breaking from ValidateSession...");
}

engine::Task KeyfinchAPI::PostSession() {
    return Run(PostSessionOperation(Budget::Refill));
}

// Kept apart from PostSession so that the recovery after a 401 can run the same request with
// Budget::Keep. The callbacks capture `this` and read the account when an attempt is built, not
// here.
std::shared_ptr<const KeyfinchAPI::Operation> KeyfinchAPI::PostSessionOperation(Budget budget) {
    auto op = std::make_shared<Operation>();
    op->name = "PostSession";
    op->maxRetriesText = "PostSession max retrys reached...";
    op->budget = budget;
    op->request = [this] {
        Print("Running PostSession() coroutine...");
        // Sent without an Authorization header: the account in the body is what identifies the
        // caller, and there may be no token yet.
        return Outgoing{APIRequestType::POST,
                        apiEndpoint + "/sessions",
                        Session(apiUsername, apiPassword).ToJson(),
                        Authorization::None,
                        {}};
    };
    op->accept = [this](std::string& text) {
        return TakeSession(text, SessionIdMember::Read, "New session created", "Access token expires in ",
                           "Refresh token expires in ");
    };
    return op;
}

engine::Task KeyfinchAPI::PatchSession() {
    auto op = std::make_shared<Operation>();
    op->name = "PatchSession";
    op->maxRetriesText = "PatchSession max retrys reached...";
    // Reads the stored session anew on each attempt, unlike a deletion. If a 401 made the recovery
    // create another session, the retry therefore patches that one with its own tokens.
    op->request = [this] {
        Print("Patching session...");
        return Outgoing{APIRequestType::PATCH,
                        apiEndpoint + "/sessions/" + std::to_string(savedData->session_id),
                        RefreshToken(savedData->refresh_token).ToJson(), Authorization::AccessToken,
                        savedData->access_token};
    };
    op->accept = [this](std::string& text) {
        // The id in the reply is ignored, so the stored session_id stays as it was and only the
        // tokens and their expiries change.
        return TakeSession(text, SessionIdMember::Ignored, "Session has been patched...",
                           "New access token expires in ", "New refresh token expires in ");
    };
    return Run(std::move(op));
}

engine::Task KeyfinchAPI::DeleteSession() {
    return Run(DeleteSessionOperation(Budget::Refill));
}

std::shared_ptr<const KeyfinchAPI::Operation> KeyfinchAPI::DeleteSessionOperation(Budget budget) {
    // Bound at the first attempt rather than per attempt: a retry that re-read the stored session
    // could end the one a PostSession created in the meantime.
    auto binding = std::make_shared<std::optional<SessionBinding>>();
    auto op = std::make_shared<Operation>();
    op->name = "DeleteSession";
    op->maxRetriesText = "DeleteSession max retrys reached...";
    op->popup = Popup::LogOnly;
    op->budget = budget;
    // Both callbacks hold the same shared binding. The Operation itself is const once it runs, so
    // what the first attempt learns has to live outside it.
    op->request = [this, binding] {
        if (!*binding) {
            *binding = SessionBinding{savedData->session_id, savedData->access_token};
        }
        return Outgoing{APIRequestType::DELETE,
                        apiEndpoint + "/sessions/" + std::to_string((*binding)->session_id),
                        {},
                        Authorization::AccessToken,
                        (*binding)->access_token};
    };
    op->accept = [this, binding](std::string& text) -> common::Status {
        // A reply that cannot be parsed returns here as an error, before the stored session is
        // touched, and Run treats it as a failed attempt.
        ASSIGN_OR_RETURN(auto reply, ParseDeleteReply(text));
        Print("statusCode" + reply.statusCodeText);
        Print("success = " + reply.successText);
        Print("Messages = " + reply.firstMessageText);
        Print("session_id = " + std::to_string(reply.sessionId));
        // A readable reply that reports no success still ends the operation as completed: nothing
        // is retried and the stored session stays in place.
        if (!reply.success) {
            return common::Status::Ok();
        }
        Print("Sucessfully deleted session");
        const std::int32_t deleted = (*binding)->session_id;
        // Suppose session 7 was bound and a PostSession stored 8 before this reply arrived: 8
        // differs from 7, so the new session's tokens are kept. Clearing without the comparison
        // would throw away a live session.
        if (savedData->session_id == deleted) {
            savedData->access_token.clear();
            savedData->access_token_expiry.clear();
            savedData->refresh_token.clear();
            savedData->refresh_token_expiry.clear();
            savedData->session_id = -1;
            // Saved after all five fields are reset, so that the saved data does not pair a
            // removed session with leftover tokens.
            appManager->SaveData();
        } else {
            Print(fmt::format("Keeping session {}: it replaced session {} while that was being deleted",
                              savedData->session_id, deleted));
        }
        return common::Status::Ok();
    };
    return op;
}

common::Status KeyfinchAPI::TakeSession(const std::string& text, SessionIdMember sessionId,
                                        std::string_view doneText, std::string_view accessPrefix,
                                        std::string_view refreshPrefix) {
    // Parsing comes before any assignment, so a bad reply leaves the previous session complete
    // instead of half replaced.
    ASSIGN_OR_RETURN(auto reply, ParseSessionReply(text, sessionId));
    if (sessionId == SessionIdMember::Read) {
        savedData->session_id = reply.session_id;
    }
    savedData->access_token = std::move(reply.access_token);
    savedData->access_token_expiry = std::move(reply.access_token_expiry);
    savedData->refresh_token = std::move(reply.refresh_token);
    savedData->refresh_token_expiry = std::move(reply.refresh_token_expiry);
    Print(doneText);
    // Must follow the assignments, because the lifetimes are computed from the expiry texts in
    // savedData rather than from the reply.
    LogLifetimes(accessPrefix, refreshPrefix);
    appManager->SaveData();
    return common::Status::Ok();
}

// ---- Code operations ----

engine::Task KeyfinchAPI::GetShiftCodes() {
    auto op = std::make_shared<Operation>();
    op->name = "GetShiftCodes";
    op->maxRetriesText = "GetShiftCodes max retrys reached...";
    op->validateSession = true;
    op->request = [this] {
        // Runs on each attempt once the slot is taken, so the panel is requested again for a retry
        // but not while the operation is still queued.
        appManager->ShowLoadingPanel();
        return Outgoing{APIRequestType::GET,
                        apiEndpoint + codesEndpoint,
                        {},
                        Authorization::AccessToken,
                        savedData->access_token};
    };
    // With a list on screen, the service answers 304 and no body when it still holds that list.
    op->ifNoneMatch = [this] { return appManager->ShownListEtag(); };
    op->acceptExchange = [this](Exchange& exchange) -> common::Status {
        // Handled before parsing, since a 304 has no list to read; the codes already held by the
        // host stay untouched.
        if (exchange.statusCode == 304) {
            Print("GET request for shift codes completed, the list on screen is current");
            appManager->CodeListUnchanged();
            appManager->HideLoadingPanel();
            return common::Status::Ok();
        }
        // Read into a new list first: the host's list changes only when the whole reply is good.
        SkippedCodes skipped;
        ASSIGN_OR_RETURN(auto codes, ParseCodeListReply(exchange.reply, &skipped));
        if (skipped.count > 0) {
            Warn(skipped.Text());
        }
        // Has to come before CodeListFetched, whose replacement text is built from the host's list
        // when entries were skipped.
        appManager->ShiftCodes() = std::move(codes);
        Print("GET request for shift codes completed, codes found have been added");
        // A reply with codes left out is kept without them: its text may be megabytes of them.
        appManager->CodeListFetched(
            skipped.count > 0 ? CodeListReplyText(appManager->ShiftCodes()) : exchange.reply, exchange.etag);
        appManager->DisplayShiftCodes();
        appManager->HideLoadingPanel();
        return common::Status::Ok();
    };
    // Also called when Run turns the operation away because the budget is spent, so the host hears
    // of a fetch that was never sent.
    op->failed = [this] { appManager->CodeListFetchFailed(); };
    op->refusedTitle = "The code list was refused";
    // A refusal is final: nothing is loading any more.
    op->refused = [this] { appManager->HideLoadingPanel(); };
    return Run(std::move(op));
}

engine::Task KeyfinchAPI::PostShiftCode(std::string jsonBody, std::function<void()> done) {
    auto op = std::make_shared<Operation>();
    op->name = "PostShiftCode";
    op->maxRetriesText = "PostShiftCode max retrys reached...";
    op->validateSession = true;
    // The callback owns the body and copies it into each Outgoing. Moving it out would leave a
    // retry with nothing to send.
    op->request = [this, body = std::move(jsonBody)] {
        Print("Running PostShiftCode() coroutine...");
        return Outgoing{APIRequestType::POST, apiEndpoint + "/codes", body, Authorization::AccessToken,
                        savedData->access_token};
    };
    // No accept callback is set, so a successful status is enough and the reply's text is not
    // read; this line is logged instead.
    op->doneText = "Shift code posted sucessfully, fetching updated shift codes...";
    op->fetchAfter = true;
    op->refusedTitle = "Not saved";
    op->done = std::move(done);
    return Run(std::move(op));
}

engine::Task KeyfinchAPI::PatchShiftCode(std::string jsonBody, std::string ID, std::function<void()> done) {
    auto op = std::make_shared<Operation>();
    op->name = "PatchShiftCode";
    op->maxRetriesText = "PatchShiftCode max retrys reached...";
    op->validateSession = true;
    // The body and id live in the callback for as long as retries may need them. The id goes into
    // the path as given, so it must already be fit for a URL.
    op->request = [this, body = std::move(jsonBody), id = std::move(ID)] {
        Print("Running PatchShiftCode() coroutine...");
        std::string url = apiEndpoint + "/codes/" + id;
        Print("Using endpoint: " + url);
        return Outgoing{APIRequestType::PATCH, std::move(url), body, Authorization::AccessToken,
                        savedData->access_token};
    };
    op->doneText = "Shift code patched sucessfully, fetching updated shift codes...";
    op->fetchAfter = true;
    op->refusedTitle = "Not saved";
    op->done = std::move(done);
    return Run(std::move(op));
}

engine::Task KeyfinchAPI::DeleteShiftCode(std::string ID, std::function<void()> done) {
    auto op = std::make_shared<Operation>();
    op->name = "DeleteShiftCode";
    op->maxRetriesText = "DeleteShiftCode max retrys reached...";
    op->validateSession = true;
    // Only the id is kept. The token is read when the attempt is built, so a retry after a session
    // recovery uses the new session's token.
    op->request = [this, id = std::move(ID)] {
        Print("Running DeleteShiftCode() coroutine...");
        return Outgoing{APIRequestType::DELETE,
                        apiEndpoint + "/codes/" + id,
                        {},
                        Authorization::AccessToken,
                        savedData->access_token};
    };
    op->doneText = "Shift code deleted sucessfully, fetching updated shift codes...";
    op->fetchAfter = true;
    op->refusedTitle = "Not deleted";
    op->done = std::move(done);
    return Run(std::move(op));
}

// ---- The request routine ----

namespace {

// The claim on the one-request-in-flight slot. Given back by Release or when the claim ends,
// which a coroutine's frame guarantees however the request ends: a reply, a failure, an exception
// or a cancelled task.
class SlotClaim {
public:
    // Sets the flag without testing it, so the caller must have seen it false with no suspension
    // in between.
    explicit SlotClaim(bool& inFlight) : inFlight_(&inFlight) { *inFlight_ = true; }
    ~SlotClaim() { Release(); }
    // A copy would give the slot back a second time, possibly while another request holds it.
    SlotClaim(const SlotClaim&) = delete;
    SlotClaim& operator=(const SlotClaim&) = delete;

    void Release() {
        if (inFlight_ != nullptr) {
            *inFlight_ = false;
            // Forgetting the flag makes a second Release do nothing. The destructor runs only when
            // the coroutine ends, long after an early Release, and would otherwise clear a flag
            // that another request has set since.
            inFlight_ = nullptr;
        }
    }

private:
    bool* inFlight_;
};

}  // namespace

engine::Task KeyfinchAPI::Run(std::shared_ptr<const Operation> op) {
    // Retries enter here too, so this is the point where a series of failures ends. `done` is not
    // called on this path.
    if (!WithinBudget(op->maxRetriesText, op->popup)) {
        if (op->failed) {
            op->failed();
        }
        co_return;
    }
    if (op->validateSession) {
        // Must happen before the slot is claimed: the session requests go through Run and need the
        // slot themselves, so holding it here would leave them waiting for ever.
        co_await ValidateSession();
    }
    // A loop rather than a single wait, because another waiting task may take the slot first in
    // the same frame. Nothing suspends between the last test and the claim, so two tasks cannot
    // both get it.
    while (requestInProgress) {
        co_await engine::NextFrame{};
    }
    SlotClaim slot(requestInProgress);

    Exchange exchange;
    std::optional<Outgoing> request;
    std::string ifNoneMatch;
    try {
        // Built only now, so it carries the token and address left by whichever request held the
        // slot before.
        request = op->request();
        if (op->ifNoneMatch) {
            ifNoneMatch = op->ifNoneMatch();
        }
    } catch (const std::exception& error) {
        // A value that cannot be written into a request fails the attempt like a refused send.
        exchange.networkError = true;
        Warn(fmt::format("{} not sent: {}", op->name, error.what()));
    }
    // Stays empty when building threw; networkError is then already set, and the attempt goes
    // straight to the failure path.
    if (request) {
        co_await Send(*request, ifNoneMatch, op->name, exchange);
    }
    if (exchange.Succeeded()) {
        common::Status taken = common::Status::Ok();
        // acceptExchange takes precedence over accept, and doneText is used only when neither is
        // set.
        if (op->acceptExchange) {
            taken = op->acceptExchange(exchange);
        } else if (op->accept) {
            taken = op->accept(exchange.reply);
        } else if (op->doneText != nullptr) {
            Print(op->doneText);
        }
        if (taken) {
            RefillBudget(op->budget);
            // The fetch below runs through this same routine and needs the slot, so it must be
            // free before that is awaited.
            slot.Release();
            if (op->fetchAfter) {
                co_await GetShiftCodes();
            }
            if (op->done) {
                op->done();
            }
            co_return;
        }
        // Control falls through to the failure steps. As httpError is false, an unreadable reply
        // is never taken for a refusal and is retried instead.
        RejectReply(op->name, taken.error());
    }
    // Freed before the wait and the session recovery, which sends requests of its own; other
    // operations can also proceed during the delay.
    slot.Release();
    // Without a built request there is no address to report, so the details of the earlier failure
    // are kept.
    if (request) {
        NoteFailure(*request, exchange);
    }
    if (op->failed) {
        op->failed();
    }
    if (exchange.httpError &&
        CourseOfFailure(false, exchange.statusCode, SessionRecovery::Available) == FailureCourse::Refused) {
        // Ends without counting the attempt, waiting or retrying, since sending the same request
        // again would meet the same answer.
        Refused(*op, exchange);
        co_return;
    }
    co_await AfterFailure(exchange);
    // The retry is a separate task, so whoever awaits this one resumes now instead of after the
    // whole series. It shares the Operation, including a deletion's bound session.
    StartTask(Run(std::move(op)));
}

// ---- Plain calls ----

void KeyfinchAPI::Patch() {
    StartTask(PatchSession());
}

void KeyfinchAPI::APIErrorPopup() {
    std::function<void()> showSaved;
    if (appManager->HasListToShow()) {
        // The list on screen stays usable: the user may go on with it instead of waiting.
        showSaved = [this] { appManager->ShowSavedList(); };
    }
    ShowConnectionAlert(
        appManager->Alerts(), popupDisplayed, ConnectionAlertBody(lastFailure_),
        [this] {
            // Must precede Refresh: with the count still at its limit, WithinBudget would reject
            // the new requests at once and bring the dialog back.
            retryCount = 0;
            appManager->Refresh();
        },
        std::move(showSaved));
}

void KeyfinchAPI::NoteFailure(const Outgoing& request, const Exchange& exchange) {
    using Kind = ConnectionFailure::Kind;
    // Cleared first so that an address that cannot be classified does not show the host of an
    // earlier failure.
    lastFailure_.host.clear();
    if (const auto transport = platform::ClassifyTransport(request.url)) {
        lastFailure_.host = transport->host;
    }
    lastFailure_.status = exchange.statusCode;
    if (exchange.networkError) {
        lastFailure_.kind = exchange.nameNotResolved ? Kind::NameNotResolved : Kind::NoAnswer;
    } else {
        // An error status, or a good one whose reply could not be read.
        lastFailure_.kind = Kind::ErrorReply;
    }
}

void KeyfinchAPI::RefusalPopup(std::string title, std::string message) {
    // Has its own flag, separate from the popupDisplayed used for the connection-error dialog.
    ShowRefusalAlert(appManager->Alerts(), refusalDisplayed, std::move(title), std::move(message));
}

// ---- Steps shared by every request ----

bool KeyfinchAPI::WithinBudget(std::string_view maxRetriesText, Popup popup) {
    // With maxRetrys at 3, counts 0, 1 and 2 pass and 3 is refused, so three failures in a row use
    // up the budget. The count covers the whole component: failures of different operations add
    // up.
    if (retryCount < maxRetrys) {
        return true;
    }
    Warn(maxRetriesText);
    if (popup == Popup::Show) {
        APIErrorPopup();
    }
    return false;
}

engine::Task KeyfinchAPI::Send(const Outgoing& request, const std::string& ifNoneMatch, const char* operation,
                               Exchange& outcome) {
    const auto transport = platform::ClassifyTransport(request.url);
    if (!transport) {
        // Reported as a network error with status 0, so Run counts and retries it like an
        // unanswered request.
        outcome.networkError = true;
        outcome.error = transport.error();
        Warn(fmt::format("{} not sent: {}", operation, outcome.error));
        co_return;
    }
    // Tested before the request is assembled, so neither the account nor a token leaves the
    // machine on this path.
    if (transport->transport == platform::Transport::NetworkPlain && !allowInsecureHttp) {
        outcome.networkError = true;
        outcome.error = "plain http to " + transport->host;
        Warn(fmt::format(
            "{} not sent: the account and its tokens would cross the network unencrypted to {}; use "
            "https, or set KEYFINCH_ALLOW_INSECURE_HTTP to allow plain http",
            operation, transport->host));
        co_return;
    }

    platform::HttpRequest http{
        MethodText(request.type), request.url, {{"Content-Type", "application/json"}}, request.body};
    if (request.authorization == Authorization::AccessToken) {
        // The token is sent as it is, with no scheme word such as "Bearer" before it.
        http.headers.push_back({"Authorization", request.accessToken});
    }
    if (!ifNoneMatch.empty()) {
        http.headers.push_back({"If-None-Match", ifNoneMatch});
    }
    // Applied before each start, so a change to httpSettings takes effect with the next exchange.
    http_.SetSettings(httpSettings);
    platform::HttpTransfer transfer = http_.Start(http);
    // Polled once at once and then once per frame. A transfer that is done after the first poll
    // ends without costing a frame.
    http_.Poll();
    while (!transfer.Done()) {
        co_await engine::NextFrame{};
        http_.Poll();
    }
    outcome.networkError = transfer.NetworkError();
    outcome.httpError = transfer.HttpError();
    outcome.statusCode = transfer.StatusCode();
    outcome.reply = transfer.ReplyText();
    outcome.error = transfer.ErrorText();
    outcome.nameNotResolved = transfer.NameNotResolved();
    // A missing ETag becomes an empty text, while Retry-After stays optional so that AfterFailure
    // can tell an absent header from a present one.
    outcome.etag = transfer.Header("ETag").value_or(std::string());
    outcome.retryAfter = transfer.Header("Retry-After");
    if (outcome.networkError) {
        Warn(fmt::format("{} failed: {}", operation, outcome.error));
    } else if (outcome.httpError) {
        Warn(fmt::format("{} failed: HTTP {}", operation, outcome.statusCode));
    }
}

engine::Task KeyfinchAPI::AfterFailure(const Exchange& exchange) {
    // Counted before the recovery below, whose requests check the same budget and may fail with a
    // 401 themselves. The rising count is what stops that nesting: once it reaches maxRetrys, the
    // inner runs return without sending.
    ++retryCount;
    const std::int64_t statusCode = exchange.statusCode;
    // Read now: the exchange lives in the caller's frame, which this wait outlasts only by reference.
    std::optional<double> retryAfter;
    if (exchange.retryAfter) {
        // The header may hold a date instead of a number of seconds, so the present time is
        // needed. The cast brings it to the clock's own resolution, which to_time_t requires.
        const auto now = std::chrono::time_point_cast<std::chrono::system_clock::duration>(utcNow());
        retryAfter =
            platform::RetryAfterSeconds(*exchange.retryAfter, std::chrono::system_clock::to_time_t(now));
    }
    // A network error passes 0 in place of a status, so no reply status influences the wait.
    const double wait =
        SecondsBeforeRetry(exchange.networkError ? 0 : statusCode, retryAfter, retryDelay, longestRetryAfter);
    if (!exchange.networkError && statusCode == 401) {
        // The recovery's own successes leave the count alone: a deletion of a session the service
        // no longer knows succeeds, and refilling the budget there would let a rejected account
        // or a token the service never accepts loop for ever instead of reaching the dialog.
        co_await Run(DeleteSessionOperation(Budget::Keep));
        // Runs after the deletion has had its first attempt, whatever came of it, so that the
        // retry finds a new session's token in savedData.
        co_await Run(PostSessionOperation(Budget::Keep));
    }
    // Comes on top of the time the recovery took. The caller starts its retry only after this.
    co_await engine::WaitSeconds(wait);
}

void KeyfinchAPI::Refused(const Operation& operation, const Exchange& exchange) {
    std::string message = ServiceMessage(exchange.reply, exchange.statusCode);
    // Logged first, because the message is moved into the dialog below.
    Warn(
        fmt::format("{} refused by the service (HTTP {}): {}", operation.name, exchange.statusCode, message));
    if (operation.popup == Popup::Show) {
        RefusalPopup(operation.refusedTitle, std::move(message));
    }
    if (operation.refused) {
        operation.refused();
    }
}

void KeyfinchAPI::RefillBudget(Budget budget) {
    if (budget == Budget::Refill) {
        // A success forgives the failures of other operations too: after two failed fetches, a
        // successful change gives the next fetch the full budget again.
        retryCount = 0;
    }
}

void KeyfinchAPI::RejectReply(std::string_view operation, const std::string& reason) {
    // Only logs; counting the failure and scheduling the retry are left to Run.
    Warn(fmt::format("{} reply not usable: {}", operation, reason));
}

bool KeyfinchAPI::ExpiresLater(const std::string& expiryText, common::DateTime now) const {
    // A text that does not parse counts as an expiry in the past.
    const auto expiry = common::ParseDateText(expiryText);
    // At 12:00:00 an expiry of 12:01:00 already counts as past, because the comparison is strict;
    // 12:01:01 is still valid.
    return expiry && now + kExpiryMargin < *expiry;
}

void KeyfinchAPI::LogLifetimes(std::string_view accessPrefix, std::string_view refreshPrefix) {
    const common::DateTime now = utcNow();
    const auto access = common::ParseDateText(savedData->access_token_expiry);
    const auto refresh = common::ParseDateText(savedData->refresh_token_expiry);
    // Each lifetime is logged on its own, and an expiry that does not parse merely drops its line
    // without failing the session reply.
    if (access) {
        Print(fmt::format("{}{} minutes", accessPrefix, RoundedUntil<std::ratio<60>>(*access, now)));
    }
    if (refresh) {
        // The period is 86400 seconds, one day, so a refresh token with 36 hours left is 1.5 units
        // and is logged as 2 days.
        Print(fmt::format("{}{} days", refreshPrefix, RoundedUntil<std::ratio<86400>>(*refresh, now)));
    }
}

void KeyfinchAPI::Print(std::string_view text) const {
    log->Print(text);
}

void KeyfinchAPI::Warn(std::string_view text) const {
    log->Warn(text);
}

}  // namespace kf
