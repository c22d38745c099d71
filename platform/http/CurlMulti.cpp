/*
 * Drives HTTP exchanges through one libcurl multi handle without waiting on the network. Start
 * sets up an easy handle inside the caller's TransferState and adds it; Perform advances what is
 * running and passes completed handles to Finish, which records status and error in the state.
 * Reply bytes arrive through AppendReply while Perform runs. running_ holds plain pointers to
 * states owned elsewhere, so a state must keep its address while it runs and go through Release
 * before it is destroyed.
 */
#include "platform/http/CurlMulti.h"

#include <algorithm>
#include <cassert>
#include <cctype>
#include <mutex>
#include <string_view>

namespace platform::detail {
namespace {

void InitCurlOnce() {
    static std::once_flag once;
    // The setup is process-wide, so the first CurlMulti built does it and later ones skip it.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

size_t AppendReply(char* data, size_t size, size_t count, void* userData) {
    auto& state = *static_cast<TransferState*>(userData);
    const size_t bytes = size * count;
    // Checked before appending, so the reply never exceeds the limit: with a limit of 100 and 90
    // bytes held, a chunk of 10 fits and one of 11 ends the transfer. The bytes counted are
    // already decoded, so a small compressed reply cannot expand past it.
    if (state.reply.size() + bytes > state.maxReplyBytes) {
        state.replyTooLong = true;
        return 0;  // makes libcurl end the transfer with a write error
    }
    state.reply.append(data, bytes);
    return bytes;
}

// "Name: value", or "Name;" for an empty value: libcurl drops a header written "Name:".
std::string HeaderLine(const HttpHeader& header) {
    return header.value.empty() ? header.name + ";" : header.name + ": " + header.value;
}

bool MethodCarriesBody(const std::string& method) {
    return method == "POST" || method == "PUT" || method == "PATCH";
}

}  // namespace

void TransferState::Fail(std::string text) {
    done = true;
    networkError = true;
    errorText = std::move(text);
}

CurlMulti::CurlMulti() {
    InitCurlOnce();
    multi_.reset(curl_multi_init());
}

CurlMulti::~CurlMulti() {
    // Handles still running are detached before multi_ is cleaned up, and their states marked
    // failed so that their holders see an end. The easy handles stay with the states.
    for (TransferState* state : running_) {
        curl_multi_remove_handle(multi_.get(), state->easy.get());
        state->inMulti = false;
        state->Fail("HTTP client shut down");
    }
}

void CurlMulti::Start(TransferState& state, const HttpRequest& request, const HttpSettings& settings) {
    state.easy.reset(curl_easy_init());
    if (!multi_ || !state.easy) {
        state.Fail("libcurl could not be initialised");
        return;
    }
    CURL* easy = state.easy.get();
    // libcurl keeps only a pointer to the body, so it must read from this copy; the caller's
    // request may be gone by the next Perform.
    state.body = request.body;
    state.maxReplyBytes = settings.maxReplyBytes;

    curl_slist* list = nullptr;
    for (const HttpHeader& header : request.headers) {
        list = curl_slist_append(list, HeaderLine(header).c_str());
    }
    // Keeps libcurl from holding a body back for a "100 Continue" that some servers never send.
    list = curl_slist_append(list, "Expect:");
    state.headers.reset(list);

    // Lets Finish get from a bare easy handle back to its state.
    curl_easy_setopt(easy, CURLOPT_PRIVATE, &state);
    curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, state.errorBuffer);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, state.headers.get());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &AppendReply);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &state);
    // Offers every coding this libcurl decodes (gzip at least) and hands over the decoded reply.
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings.connectTimeout.count()));
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, settings.stallBytesPerSecond);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, static_cast<long>(settings.stallTime.count()));
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(settings.exchangeTimeout.count()));
    if (!settings.caFile.empty()) {
        curl_easy_setopt(easy, CURLOPT_CAINFO, settings.caFile.c_str());
    }

    // An empty POST still takes this branch and announces a length of 0, and a DELETE with a body
    // sends it. The custom request below then replaces only the method word, since POSTFIELDS
    // alone would send POST.
    if (!state.body.empty() || MethodCarriesBody(request.method)) {
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, state.body.data());
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(state.body.size()));
    } else {
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    }
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());

    const CURLMcode added = curl_multi_add_handle(multi_.get(), easy);
    if (added != CURLM_OK) {
        state.Fail(curl_multi_strerror(added));
        return;
    }
    state.inMulti = true;
    running_.push_back(&state);
}

void CurlMulti::Perform() {
    // Also covers a multi handle that could not be created, because Start then adds nothing to
    // running_.
    if (running_.empty()) {
        return;
    }
    int stillRunning = 0;
    curl_multi_perform(multi_.get(), &stillRunning);
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_.get(), &queued)) {
        if (message->msg == CURLMSG_DONE) {
            // The result is passed by value: the message is no longer valid once Finish removes
            // the handle.
            Finish(message->easy_handle, message->data.result);
        }
    }
}

void CurlMulti::Finish(CURL* easy, CURLcode result) {
    char* privateData = nullptr;
    curl_easy_getinfo(easy, CURLINFO_PRIVATE, &privateData);
    auto& state = *reinterpret_cast<TransferState*>(privateData);
    // Only detached, not freed, so the status below and the reply's headers later can still be
    // read from it.
    curl_multi_remove_handle(multi_.get(), easy);
    state.inMulti = false;
    running_.erase(std::remove(running_.begin(), running_.end(), &state), running_.end());

    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    state.statusCode = status;
    state.done = true;
    if (result != CURLE_OK) {
        state.networkError = true;
        state.nameNotResolved = result == CURLE_COULDNT_RESOLVE_HOST;
        // Tested first because libcurl itself reports only a write error here.
        if (state.replyTooLong) {
            state.errorText = "reply larger than " + std::to_string(state.maxReplyBytes) + " bytes";
        } else {
            state.errorText = state.errorBuffer[0] != '\0' ? state.errorBuffer : curl_easy_strerror(result);
        }
    }
}

void CurlMulti::Release(TransferState& state) {
    // Skipped for a state that finished or never started. A running one must leave the multi
    // handle before its easy handle is freed.
    if (state.inMulti) {
        curl_multi_remove_handle(multi_.get(), state.easy.get());
        state.inMulti = false;
        running_.erase(std::remove(running_.begin(), running_.end(), &state), running_.end());
    }
    state.easy.reset();
}

}  // namespace platform::detail
