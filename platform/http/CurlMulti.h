#pragma once
// Internal to the HTTP client: one libcurl multi handle and the exchanges it drives. Owned by
// HttpClient; HttpTransfer handles point at it weakly so either may go first. Main thread only.
#include <curl/curl.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/http/HttpRequest.h"

namespace platform::detail {

struct EasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct MultiDeleter {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct HeaderListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using MultiHandle = std::unique_ptr<CURLM, MultiDeleter>;
using HeaderList = std::unique_ptr<curl_slist, HeaderListDeleter>;

// One exchange. The easy handle and everything libcurl reads from during the transfer (header
// list, body, error buffer) live here, so they outlive the transfer.
struct TransferState {
    EasyHandle easy;
    HeaderList headers;
    std::string body;
    std::string reply;
    std::size_t maxReplyBytes = 0;
    bool replyTooLong = false;
    char errorBuffer[CURL_ERROR_SIZE] = {};

    bool inMulti = false;  // added to the multi handle and not yet finished or released
    bool done = false;
    bool networkError = false;
    bool nameNotResolved = false;  // the host's name could not be looked up
    std::int64_t statusCode = 0;
    std::string errorText;

    void Fail(std::string text);
};

class CurlMulti {
public:
    CurlMulti();
    ~CurlMulti();
    CurlMulti(const CurlMulti&) = delete;
    CurlMulti& operator=(const CurlMulti&) = delete;

    // Starts the exchange on the state; a request libcurl refuses leaves the state done with a
    // network error.
    void Start(TransferState& state, const HttpRequest& request, const HttpSettings& settings);
    // Moves every running exchange forward as far as it can without waiting; records finished ones.
    void Perform();
    // Stops the exchange if it still runs and frees its easy handle.
    void Release(TransferState& state);
    std::size_t RunningCount() const { return running_.size(); }

private:
    void Finish(CURL* easy, CURLcode result);

    MultiHandle multi_;
    std::vector<TransferState*> running_;
};

}  // namespace platform::detail
