/*
 * Gives each request a TransferState of its own, has CurlMulti start it and returns it inside an
 * HttpTransfer.
 */
#include "platform/http/HttpClient.h"

#include "platform/http/CurlMulti.h"

namespace platform {

HttpClient::HttpClient(HttpSettings settings)
    : settings_(settings), multi_(std::make_shared<detail::CurlMulti>()) {}

HttpClient::~HttpClient() = default;

HttpTransfer HttpClient::Start(const HttpRequest& request) {
    // Allocated on the heap so that its address stays the same when the HttpTransfer is moved, as
    // CurlMulti and libcurl keep pointers to it.
    auto state = std::make_unique<detail::TransferState>();
    multi_->Start(*state, request, settings_);
    return HttpTransfer(multi_, std::move(state));
}

void HttpClient::Poll() {
    multi_->Perform();
}

std::size_t HttpClient::RunningCount() const {
    return multi_->RunningCount();
}

}  // namespace platform
