#pragma once
// Sends HTTP requests without ever blocking the frame: exchanges run on libcurl's multi interface
// and move forward only inside Poll(), which the owner calls once per frame on the main thread.
// TLS peers are verified. Not thread-safe; owned by the component (or scene service) that polls it.
#include <memory>

#include "platform/http/HttpRequest.h"
#include "platform/http/HttpTransfer.h"

namespace platform {

namespace detail {
class CurlMulti;
}

class HttpClient {
public:
    explicit HttpClient(HttpSettings settings = {});
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Starts the exchange; it makes progress at the next Poll(). A request libcurl cannot start is
    // returned already done with a network error.
    HttpTransfer Start(const HttpRequest& request);

    // Moves every running exchange forward without waiting, and marks finished ones done.
    void Poll();

    std::size_t RunningCount() const;

    // Applies to exchanges started afterwards.
    const HttpSettings& Settings() const { return settings_; }
    void SetSettings(const HttpSettings& settings) { settings_ = settings; }

private:
    HttpSettings settings_;
    std::shared_ptr<detail::CurlMulti> multi_;
};

}  // namespace platform
