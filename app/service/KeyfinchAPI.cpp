#include "app/service/KeyfinchAPI.h"

#include <fmt/format.h>

#include <cassert>
#include <chrono>
#include <cmath>

#include "app/model/Log.h"
#include "app/service/RefreshToken.h"
#include "app/service/ServiceReplies.h"
#include "app/service/Session.h"
#include "engine/core/Awaitables.h"
#include "platform/http/Transport.h"

namespace kf {
namespace {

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
    return "GET";
}

// Whole units from `now` to `until`, rounded to the nearest, a half to the even neighbour.
template <typename Period>
long long RoundedUntil(DateTime until, DateTime now) {
    const double units = std::chrono::duration<double, Period>(until - now).count();
    const double rounded = std::nearbyint(units);  // the default rounding mode: half to even
    return static_cast<long long>(rounded);
}

}  // namespace

void KeyfinchAPI::Awake() {
    if (savedData == nullptr) {
        savedData = GetServices().Find<SavedData>();
    }
    if (appManager == nullptr) {
        appManager = GetServices().Find<CodeServiceHost>();
    }
    if (log == nullptr) {
        log = GetServices().Find<Log>();
    }
}

void KeyfinchAPI::ApplyConfig(const platform::RuntimeConfig& config) {
    apiEndpoint = config.apiEndpoint;
    codesEndpoint = config.codesPath;
    apiUsername = config.apiUsername;
    apiPassword = config.apiPassword;
    allowInsecureHttp = config.allowInsecureHttp;
}

// ---- Session operations ----

engine::Task KeyfinchAPI::ValidateSession() {
    if (savedData->session_id == -1) {
        Print("Session doesn't exist, starting coroutine to create session...");
        co_await PostSession();
        co_return;
    }
    const DateTime now = utcNow();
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
    co_await DeleteSession();
    Print("Current session deleted, starting coroutine to create session...");
    co_await PostSession();
    Print("Yield breaking from ValidateSession...");
}

engine::Task KeyfinchAPI::PostSession() {
    return PostSessionAttempt(Budget::Refill);
}

engine::Task KeyfinchAPI::PostSessionAttempt(Budget budget) {
    if (!WithinBudget("PostSession max retrys reached...", Popup::Show)) {
        co_return;
    }
    co_await TakeTurn();
    Print("Running PostSession() coroutine...");
    Exchange exchange;
    const Outgoing request{APIRequestType::POST,
                           apiEndpoint + "/sessions",
                           Session(apiUsername, apiPassword).ToJson(),
                           Authorization::None,
                           {}};
    co_await Send(request, "PostSession", exchange);
    if (exchange.Succeeded()) {
        auto reply = ParseSessionReply(exchange.reply, SessionIdMember::Read);
        if (reply) {
            RefillBudget(budget);
            savedData->session_id = reply->session_id;
            savedData->access_token = std::move(reply->access_token);
            savedData->access_token_expiry = std::move(reply->access_token_expiry);
            savedData->refresh_token = std::move(reply->refresh_token);
            savedData->refresh_token_expiry = std::move(reply->refresh_token_expiry);
            Print("New session created");
            LogLifetimes("Access token expires in ", "Refresh token expires in ");
            appManager->SaveData();
            requestInProgress = false;
            co_return;
        }
        RejectReply("PostSession", reply.error());
    }
    co_await AfterFailure(exchange.statusCode);
    StartTask(PostSessionAttempt(budget));
}

engine::Task KeyfinchAPI::PatchSession() {
    if (!WithinBudget("PatchSession max retrys reached...", Popup::Show)) {
        co_return;
    }
    co_await TakeTurn();
    Print("Patching session...");
    Exchange exchange;
    const Outgoing request{
        APIRequestType::PATCH, apiEndpoint + "/sessions/" + std::to_string(savedData->session_id),
        RefreshToken(savedData->refresh_token).ToJson(), Authorization::AccessToken, savedData->access_token};
    co_await Send(request, "PatchSession", exchange);
    if (exchange.Succeeded()) {
        auto reply = ParseSessionReply(exchange.reply, SessionIdMember::Ignored);
        if (reply) {
            retryCount = 0;
            savedData->access_token = std::move(reply->access_token);
            savedData->access_token_expiry = std::move(reply->access_token_expiry);
            savedData->refresh_token = std::move(reply->refresh_token);
            savedData->refresh_token_expiry = std::move(reply->refresh_token_expiry);
            Print("Session has been patched...");
            LogLifetimes("New access token expires in ", "New refresh token expires in ");
            appManager->SaveData();
            requestInProgress = false;
            co_return;
        }
        RejectReply("PatchSession", reply.error());
    }
    co_await AfterFailure(exchange.statusCode);
    StartTask(PatchSession());
}

engine::Task KeyfinchAPI::DeleteSession() {
    return DeleteSessionAttempt(std::nullopt, Budget::Refill);
}

engine::Task KeyfinchAPI::DeleteSessionAttempt(std::optional<SessionBinding> binding, Budget budget) {
    if (!WithinBudget("DeleteSession max retrys reached...", Popup::LogOnly)) {
        co_return;
    }
    co_await TakeTurn();
    // Bound now rather than per attempt: a retry that re-read the stored session could end the
    // one a PostSession created in the meantime.
    if (!binding) {
        binding = SessionBinding{savedData->session_id, savedData->access_token};
    }
    Exchange exchange;
    const Outgoing request{APIRequestType::DELETE,
                           apiEndpoint + "/sessions/" + std::to_string(binding->session_id),
                           {},
                           Authorization::AccessToken,
                           binding->access_token};
    co_await Send(request, "DeleteSession", exchange);
    if (exchange.Succeeded()) {
        auto reply = ParseDeleteReply(exchange.reply);
        if (reply) {
            RefillBudget(budget);
            Print("statusCode" + reply->statusCodeText);
            Print("success = " + reply->successText);
            Print("Messages = " + reply->firstMessageText);
            Print("session_id = " + std::to_string(reply->sessionId));
            if (reply->success) {
                Print("Sucessfully deleted session");
                if (savedData->session_id == binding->session_id) {
                    savedData->access_token.clear();
                    savedData->access_token_expiry.clear();
                    savedData->refresh_token.clear();
                    savedData->refresh_token_expiry.clear();
                    savedData->session_id = -1;
                    appManager->SaveData();
                } else {
                    Print(
                        fmt::format("Keeping session {}: it replaced session {} while that was being deleted",
                                    savedData->session_id, binding->session_id));
                }
            }
            requestInProgress = false;
            co_return;
        }
        RejectReply("DeleteSession", reply.error());
    }
    co_await AfterFailure(exchange.statusCode);
    StartTask(DeleteSessionAttempt(std::move(binding), budget));
}

// ---- Code operations ----

engine::Task KeyfinchAPI::GetShiftCodes() {
    if (!WithinBudget("GetShiftCodes max retrys reached...", Popup::Show)) {
        co_return;
    }
    co_await ValidateSession();
    co_await TakeTurn();
    appManager->ShowLoadingPanel();
    Exchange exchange;
    const Outgoing request{APIRequestType::GET,
                           apiEndpoint + codesEndpoint,
                           {},
                           Authorization::AccessToken,
                           savedData->access_token};
    co_await Send(request, "GetShiftCodes", exchange);
    if (exchange.Succeeded()) {
        // Read into a new list first: the host's list changes only when the whole reply is good.
        auto codes = ParseCodeListReply(exchange.reply);
        if (codes) {
            retryCount = 0;
            appManager->ShiftCodes() = std::move(codes).value();
            Print("GET request for shift codes completed, codes found have been added");
            appManager->DisplayShiftCodes();
            appManager->HideLoadingPanel();
            requestInProgress = false;
            co_return;
        }
        RejectReply("GetShiftCodes", codes.error());
    }
    co_await AfterFailure(exchange.statusCode);
    StartTask(GetShiftCodes());
}

engine::Task KeyfinchAPI::PostShiftCode(std::string jsonBody) {
    if (!WithinBudget("PostShiftCode max retrys reached...", Popup::Show)) {
        co_return;
    }
    co_await ValidateSession();
    co_await TakeTurn();
    Print("Running PostShiftCode() coroutine...");
    Exchange exchange;
    const Outgoing request{APIRequestType::POST, apiEndpoint + "/codes", jsonBody, Authorization::AccessToken,
                           savedData->access_token};
    co_await Send(request, "PostShiftCode", exchange);
    if (exchange.Succeeded()) {
        retryCount = 0;
        Print("Shift code posted sucessfully, fetching updated shift codes...");
        requestInProgress = false;
        co_await GetShiftCodes();
        co_return;
    }
    co_await AfterFailure(exchange.statusCode);
    StartTask(PostShiftCode(std::move(jsonBody)));
}

engine::Task KeyfinchAPI::PatchShiftCode(std::string jsonBody, std::string ID) {
    if (!WithinBudget("PatchShiftCode max retrys reached...", Popup::Show)) {
        co_return;
    }
    co_await ValidateSession();
    co_await TakeTurn();
    Print("Running PatchShiftCode() coroutine...");
    const std::string url = apiEndpoint + "/codes/" + ID;
    Print("Using endpoint: " + url);
    Exchange exchange;
    const Outgoing request{APIRequestType::PATCH, url, jsonBody, Authorization::AccessToken,
                           savedData->access_token};
    co_await Send(request, "PatchShiftCode", exchange);
    if (exchange.Succeeded()) {
        retryCount = 0;
        Print("Shift code patched sucessfully, fetching updated shift codes...");
        requestInProgress = false;
        co_await GetShiftCodes();
        co_return;
    }
    co_await AfterFailure(exchange.statusCode);
    StartTask(PatchShiftCode(std::move(jsonBody), std::move(ID)));
}

engine::Task KeyfinchAPI::DeleteShiftCode(std::string ID) {
    if (!WithinBudget("DeleteShiftCode max retrys reached...", Popup::Show)) {
        co_return;
    }
    co_await ValidateSession();
    co_await TakeTurn();
    Print("Running DeleteShiftCode() coroutine...");
    Exchange exchange;
    const Outgoing request{APIRequestType::DELETE,
                           apiEndpoint + "/codes/" + ID,
                           {},
                           Authorization::AccessToken,
                           savedData->access_token};
    co_await Send(request, "DeleteShiftCode", exchange);
    if (exchange.Succeeded()) {
        retryCount = 0;
        Print("Shift code deleted sucessfully, fetching updated shift codes...");
        requestInProgress = false;
        co_await GetShiftCodes();
        co_return;
    }
    co_await AfterFailure(exchange.statusCode);
    StartTask(DeleteShiftCode(std::move(ID)));
}

// ---- Plain calls ----

void KeyfinchAPI::Patch() {
    StartTask(PatchSession());
}

void KeyfinchAPI::APIErrorPopup() {
    if (popupDisplayed) {
        return;
    }
    popupDisplayed = true;
    AlertContent content;
    content.title = "Please check your connection.";
    content.body =
        "Keyfinch can't reach the server.\n\nPlease ensure you are connected to the internet and try again.";
    content.ok = AlertButton{"RETRY", [this](Alert& alert) {
                                 alert.Hide();
                                 popupDisplayed = false;
                                 retryCount = 0;
                                 appManager->Refresh();
                             }};
    content.height = 1280;
    if (appManager->Alerts().ShowAlert(std::move(content)) == nullptr) {
        // Suppressed: no dialog is up whose RETRY could clear the flag, so the next spent budget
        // must be able to show one.
        popupDisplayed = false;
    }
}

// ---- Steps shared by every request ----

bool KeyfinchAPI::WithinBudget(std::string_view maxRetriesText, Popup popup) {
    assert(savedData != nullptr && appManager != nullptr && "KeyfinchAPI needs SavedData and its host");
    if (retryCount < maxRetrys) {
        return true;
    }
    Warn(maxRetriesText);
    if (popup == Popup::Show) {
        APIErrorPopup();
    }
    return false;
}

engine::Task KeyfinchAPI::TakeTurn() {
    while (requestInProgress) {
        co_await engine::NextFrame{};
    }
    requestInProgress = true;
}

engine::Task KeyfinchAPI::Send(const Outgoing& request, const char* operation, Exchange& outcome) {
    const auto transport = platform::ClassifyTransport(request.url);
    if (!transport) {
        outcome.networkError = true;
        outcome.error = transport.error();
        Warn(fmt::format("{} not sent: {}", operation, outcome.error));
        co_return;
    }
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
        http.headers.push_back({"Authorization", request.accessToken});
    }
    http_.SetSettings(httpSettings);
    platform::HttpTransfer transfer = http_.Start(http);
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
    if (outcome.networkError) {
        Warn(fmt::format("{} failed: {}", operation, outcome.error));
    } else if (outcome.httpError) {
        Warn(fmt::format("{} failed: HTTP {}", operation, outcome.statusCode));
    }
}

engine::Task KeyfinchAPI::AfterFailure(std::int64_t statusCode) {
    requestInProgress = false;
    ++retryCount;
    if (statusCode == 401) {
        // The recovery's own successes leave the count alone: a deletion of a session the service
        // no longer knows succeeds, and refilling the budget there would let a rejected account
        // or a token the service never accepts loop for ever instead of reaching the dialog.
        co_await DeleteSessionAttempt(std::nullopt, Budget::Keep);
        co_await PostSessionAttempt(Budget::Keep);
    }
    co_await engine::WaitSeconds(retryDelay);
}

void KeyfinchAPI::RefillBudget(Budget budget) {
    if (budget == Budget::Refill) {
        retryCount = 0;
    }
}

void KeyfinchAPI::RejectReply(std::string_view operation, const std::string& reason) {
    Warn(fmt::format("{} reply not usable: {}", operation, reason));
}

bool KeyfinchAPI::ExpiresLater(const std::string& expiryText, DateTime now) const {
    // A text that does not parse counts as an expiry in the past.
    const auto expiry = ParseDateText(expiryText);
    return expiry && now + kExpiryMargin < *expiry;
}

void KeyfinchAPI::LogLifetimes(std::string_view accessPrefix, std::string_view refreshPrefix) {
    const DateTime now = utcNow();
    const auto access = ParseDateText(savedData->access_token_expiry);
    const auto refresh = ParseDateText(savedData->refresh_token_expiry);
    if (access) {
        Print(fmt::format("{}{} minutes", accessPrefix, RoundedUntil<std::ratio<60>>(*access, now)));
    }
    if (refresh) {
        Print(fmt::format("{}{} days", refreshPrefix, RoundedUntil<std::ratio<86400>>(*refresh, now)));
    }
}

void KeyfinchAPI::Print(std::string_view text) const {
    if (log != nullptr) {
        log->Print(text);
    }
}

void KeyfinchAPI::Warn(std::string_view text) const {
    if (log != nullptr) {
        log->Warn(text);
    }
}

}  // namespace kf
