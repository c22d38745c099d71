/*
 * Reads the outcome of one exchange from the TransferState it owns, which CurlMulti fills in while
 * polling. The accessors accept an empty handle and then report nothing done, status 0 and empty
 * text. Release detaches the state from a living CurlMulti before freeing it; the destructor and
 * move assignment both go through it.
 */
#include "platform/http/HttpTransfer.h"

#include "platform/http/CurlMulti.h"

namespace platform {
namespace {
const std::string kEmpty;
}

HttpTransfer::HttpTransfer() = default;

HttpTransfer::HttpTransfer(std::weak_ptr<detail::CurlMulti> multi,
                           std::unique_ptr<detail::TransferState> state)
    : multi_(std::move(multi)), state_(std::move(state)) {}

HttpTransfer::~HttpTransfer() {
    Release();
}

// Only the pointer to the state moves, so the addresses held by libcurl and running_ stay valid.
HttpTransfer::HttpTransfer(HttpTransfer&& other) noexcept = default;

HttpTransfer& HttpTransfer::operator=(HttpTransfer&& other) noexcept {
    if (this != &other) {
        Release();
        multi_ = std::move(other.multi_);
        state_ = std::move(other.state_);
    }
    return *this;
}

bool HttpTransfer::Done() const {
    return state_ && state_->done;
}

bool HttpTransfer::NetworkError() const {
    return state_ && state_->done && state_->networkError;
}

bool HttpTransfer::HttpError() const {
    // A 404 counts, a 302 does not; a 500 whose body was cut off is a network error only.
    return state_ && state_->done && !state_->networkError && state_->statusCode >= 400;
}

std::int64_t HttpTransfer::StatusCode() const {
    return state_ ? state_->statusCode : 0;
}

const std::string& HttpTransfer::ReplyText() const {
    return state_ ? state_->reply : kEmpty;
}

const std::string& HttpTransfer::ErrorText() const {
    return state_ ? state_->errorText : kEmpty;
}

bool HttpTransfer::NameNotResolved() const {
    return NetworkError() && state_->nameNotResolved;
}

std::optional<std::string> HttpTransfer::Header(std::string_view name) const {
    if (!state_ || !state_->done || !state_->easy) {
        return std::nullopt;
    }
    // The last reply's headers (-1: after any redirect or 100 Continue).
    curl_header* header = nullptr;
    const std::string wanted(name);
    if (curl_easy_header(state_->easy.get(), wanted.c_str(), 0, CURLH_HEADER, -1, &header) != CURLHE_OK ||
        header == nullptr) {
        return std::nullopt;
    }
    return std::string(header->value);
}

void HttpTransfer::Release() {
    if (!state_) {
        return;
    }
    // Must precede the reset below, or running_ would keep a dangling pointer. When the lock
    // fails, CurlMulti's destructor has already detached the handle.
    if (const auto multi = multi_.lock()) {
        multi->Release(*state_);
    }
    state_.reset();
    multi_.reset();
}

}  // namespace platform
