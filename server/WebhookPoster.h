#pragma once
// Sends one webhook delivery: an HTTP POST of a JSON body with the given headers, through libcurl's
// easy interface on the caller's thread (the delivery worker's). Redirects are not followed, TLS
// peers are verified, only http and https are spoken, and connecting and the whole attempt have
// time limits. The answer is the receiver's status, or why there was none.
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "common/Result.h"

namespace server {

struct WebhookAttemptLimits {
    std::chrono::milliseconds connect{5000};
    std::chrono::milliseconds total{10000};
};

class WebhookPoster {
public:
    // Create before other threads run (it sets libcurl up once).
    explicit WebhookPoster(WebhookAttemptLimits limits);

    common::Result<long> Post(const std::string& url, const std::string& body,
                              const std::vector<std::pair<std::string, std::string>>& headers) const;

private:
    WebhookAttemptLimits limits_;
};

}  // namespace server
