#pragma once
// The scene component through which the app talks to its code service: the session with its
// access and refresh tokens (kept in SavedData), the code list and the administrator's changes.
// Every request operation is a timed task that the caller starts (and may wait for); at most one
// HTTP exchange is in flight, failed attempts are retried after retryDelay until maxRetrys is
// spent, and then the connection-error dialog is shown. Main thread only; HTTP never blocks a frame.
//
// Wiring: the builder sets savedData, appManager and log inside a Scene::BuildScope (Awake asserts
// them), then ApplyConfig. Start an
// operation with `api.StartTask(api.GetShiftCodes())` (or the caller's own StartTask); a task that
// wants the outcome awaits it: `co_await api.DeleteSession();` resumes once the first attempt has
// ended (success, or failure plus retryDelay with the retry already started; at once when the
// budget is spent). Retries are tasks of this component; all of them end with it.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/model/AppConfig.h"
#include "app/model/ConnectionAlert.h"
#include "app/model/SavedData.h"
#include "app/service/CodeServiceHost.h"
#include "app/service/ServiceReplies.h"
#include "common/DateTime.h"
#include "engine/core/Component.h"
#include "engine/core/Task.h"
#include "platform/http/HttpClient.h"

namespace kf {

class Log;

class KeyfinchAPI : public engine::Component {
public:
    enum class APIRequestType { POST = 0, DELETE = 1, GET = 2, PATCH = 3 };

    // Sets the service address, list path and account, and whether plain http to a host other
    // than this machine is allowed.
    void ApplyConfig(const AppConfig& config);

    // Makes sure a usable session exists: creates, refreshes or replaces it as needed. Never
    // fails on its own; a failed session request has scheduled its own retry when this ends.
    engine::Task ValidateSession();
    engine::Task PostSession();
    engine::Task PatchSession();
    // Ends the session stored when its first attempt goes out; retries address that same session.
    engine::Task DeleteSession();

    // Fetches the code list into the host's ShiftCodes() and has it displayed.
    engine::Task GetShiftCodes();
    // Administrator changes; each is followed by a GetShiftCodes that it waits for. `jsonBody` is
    // sent unchanged, `ID` appended to the address unchanged. `done` runs once the service took the
    // change and the fetch after it has had its first attempt; never when the change failed.
    engine::Task PostShiftCode(std::string jsonBody, std::function<void()> done = {});
    engine::Task PatchShiftCode(std::string jsonBody, std::string ID, std::function<void()> done = {});
    engine::Task DeleteShiftCode(std::string ID, std::function<void()> done = {});

    // Starts PatchSession as a task of this component.
    void Patch();
    // Shows the connection-error dialog unless it is already up.
    void APIErrorPopup();
    // Shows the service's refusal of an operation: `title` over its own words, unless one is up.
    void RefusalPopup(std::string title, std::string message);

    // Run-time configuration (ApplyConfig); no built-in values.
    std::string apiUsername;
    std::string apiPassword;  // never logged or shown
    std::string apiEndpoint;
    std::string codesEndpoint;
    // Scene references, set by the builder.
    SavedData* savedData = nullptr;
    CodeServiceHost* appManager = nullptr;
    Log* log = nullptr;
    // Actions the scene may bind; nothing here raises it.
    std::vector<std::function<void()>> apiErrorEvent;

    bool requestInProgress = false;
    std::int32_t retryCount = 0;
    std::int32_t maxRetrys = 3;
    float retryDelay = 1.0f;  // seconds of scene time after a failed attempt
    bool popupDisplayed = false;
    bool refusalDisplayed = false;  // a refusal dialog is up
    // The longest wait a Retry-After of a 429 or 503 reply may ask for, in seconds.
    float longestRetryAfter = 120.0f;

    // Connect timeout and stall limit of every exchange: running into either fails the attempt,
    // so a silent server cannot hold requestInProgress for ever.
    platform::HttpSettings httpSettings;
    // Permission to send the account and tokens over plain http to a host other than loopback.
    bool allowInsecureHttp = false;
    // The present UTC time, for the session's expiry checks and the logged lifetimes.
    std::function<common::DateTime()> utcNow = &common::NowUtc;

protected:
    void Awake() override;

private:
    enum class Authorization { None, AccessToken };
    enum class Popup { Show, LogOnly };
    // Whether a successful attempt resets retryCount: every request's does, except those of a
    // session recovery after a 401.
    enum class Budget { Refill, Keep };

    struct Outgoing {
        APIRequestType type = APIRequestType::GET;
        std::string url;
        std::string body;
        Authorization authorization = Authorization::AccessToken;
        std::string accessToken;  // used with Authorization::AccessToken
    };

    // How one attempt's exchange ended.
    struct Exchange {
        bool networkError = false;
        bool httpError = false;
        std::int64_t statusCode = 0;
        bool nameNotResolved = false;  // the network error was a failed name look-up
        std::string reply;
        std::string error;
        std::string etag;                       // the reply's ETag header
        std::optional<std::string> retryAfter;  // the reply's Retry-After header
        bool Succeeded() const { return !networkError && !httpError; }
    };

    // The session a deletion addresses, fixed at its first attempt.
    struct SessionBinding {
        std::int32_t session_id = -1;
        std::string access_token;
    };

    // One request as the request routine runs it: what goes out, what its log says, and what a
    // good reply does. Shared by an attempt and its retries.
    struct Operation {
        const char* name = "";            // names the request in failure log lines
        const char* maxRetriesText = "";  // logged when the budget is spent
        Popup popup = Popup::Show;
        Budget budget = Budget::Refill;
        bool validateSession = false;  // make sure of a usable session first
        // Builds the request once the slot is taken (with the log lines that precede it).
        std::function<Outgoing()> request;
        // The ETag sent as If-None-Match, asked for with the request; unset or empty: none.
        std::function<std::string()> ifNoneMatch;
        // Takes a 2xx reply; an error when the reply cannot be read (a failed attempt). Unset: any
        // 2xx reply will do.
        std::function<common::Status(std::string& reply)> accept;
        // Takes the whole exchange of a 2xx or 304 reply instead of `accept`, where set.
        std::function<common::Status(Exchange& exchange)> acceptExchange;
        // Logged after a good reply that `accept` does not handle.
        const char* doneText = nullptr;
        // Told of every failed attempt, also one refused because the budget is spent.
        std::function<void()> failed;
        // Title of the dialog that shows the service's refusal (a 4xx no retry changes).
        const char* refusedTitle = "Request refused";
        // Runs after a refusal has been shown.
        std::function<void()> refused;
        // Runs after a good reply and the fetch that follows it.
        std::function<void()> done;
        // A fresh GetShiftCodes follows a good reply; the operation waits for it.
        bool fetchAfter = false;
    };

    // The one request routine: budget, session, turn, send, reply, failure and retry. The claim on
    // the in-flight slot is freed on every way out, also when a step throws or the task is
    // cancelled.
    engine::Task Run(std::shared_ptr<const Operation> operation);
    std::shared_ptr<const Operation> PostSessionOperation(Budget budget);
    std::shared_ptr<const Operation> DeleteSessionOperation(Budget budget);

    // Step 1 of every request: false (after the log line and, with Popup::Show, the dialog) once
    // retryCount has reached maxRetrys.
    bool WithinBudget(std::string_view maxRetriesText, Popup popup);
    // Sends the request and waits frame by frame for its outcome; the exchange is released however
    // the task ends. `operation` names the request in failure log lines. Awaited directly by the
    // request task, whose frame holds `request` and `outcome` (references, not copies: g++ 12
    // mishandles class-type coroutine parameters built from braced lists).
    engine::Task Send(const Outgoing& request, const std::string& ifNoneMatch, const char* operation,
                      Exchange& outcome);
    // What the connection-error dialog says of the latest failed attempt.
    void NoteFailure(const Outgoing& request, const Exchange& exchange);
    // A failed attempt that may go better next time: counts it, recovers the session after a 401
    // and waits (retryDelay, or the Retry-After of a 429 or 503). The caller has freed the slot and
    // starts its retry afterwards.
    engine::Task AfterFailure(const Exchange& exchange);
    // A refusal ends the operation: logged, and shown unless the operation only logs.
    void Refused(const Operation& operation, const Exchange& exchange);
    // A session reply taken into SavedData, logged and saved.
    common::Status TakeSession(const std::string& text, SessionIdMember sessionId, std::string_view doneText,
                               std::string_view accessPrefix, std::string_view refreshPrefix);
    void RefillBudget(Budget budget);
    // A 2xx reply the client cannot read counts as a failed attempt.
    void RejectReply(std::string_view operation, const std::string& reason);

    bool ExpiresLater(const std::string& expiryText, common::DateTime now) const;
    void LogLifetimes(std::string_view accessPrefix, std::string_view refreshPrefix);
    void Print(std::string_view text) const;
    // A failed attempt's cause: written whatever the debug switch says.
    void Warn(std::string_view text) const;

    platform::HttpClient http_;
    ConnectionFailure lastFailure_;
};

}  // namespace kf
