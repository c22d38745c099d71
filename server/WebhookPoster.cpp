/*
 * Posts one webhook body and reports the HTTP status. Each call sets up and frees its own curl
 * handle and header list, so calls share only the constant limits and libcurl's one-time global
 * setup. The call blocks until the transfer ends or a time limit cuts it off.
 */
#include "server/WebhookPoster.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace server {
namespace {

// The receiver's answer is not used; it is read and dropped.
std::size_t Discard(char*, std::size_t size, std::size_t count, void*) {
    // Claiming every byte as handled keeps the transfer going; any other count makes libcurl abort
    // with a write error.
    return size * count;
}

struct CurlDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct HeaderListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

}  // namespace

WebhookPoster::WebhookPoster(WebhookAttemptLimits limits) : limits_(limits) {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

common::Result<long> WebhookPoster::Post(
    const std::string& url, const std::string& body,
    const std::vector<std::pair<std::string, std::string>>& headers) const {
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) {
        return common::Error{"cannot start an HTTP request"};
    }
    std::unique_ptr<curl_slist, HeaderListDeleter> list;
    const auto append = [&](const std::string& line) {
        curl_slist* grown = curl_slist_append(list.get(), line.c_str());
        // Appending to a list that isn't empty returns the same head, so ownership is released
        // first; otherwise reset would free the list just extended.
        if (grown != nullptr) {
            (void)list.release();
            list.reset(grown);
        }
    };
    append("Content-Type: application/json");
    append("User-Agent: keyfinch-server webhook");
    append("Expect:");  // no 100-continue round trip
    for (const auto& [name, value] : headers) {
        append(name + ": " + value);
    }
    CURL* handle = curl.get();
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    // Keeps libcurl from using signals for timeouts, which isn't safe with several threads.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    // The "*" matches every host, so proxy settings from the environment are ignored.
    curl_easy_setopt(handle, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits_.connect.count()));
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(limits_.total.count()));
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, list.get());
    // libcurl keeps only the pointer, so the body must outlive the transfer. The explicit size
    // spares it from looking for a terminating NUL.
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, Discard);
    const CURLcode rc = curl_easy_perform(handle);
    // Only transfer failures end here; an answer such as 404 or 500 still counts as CURLE_OK, and
    // its status is returned for the caller to judge.
    if (rc != CURLE_OK) {
        return common::Error{curl_easy_strerror(rc)};
    }
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    return status;
}

}  // namespace server
