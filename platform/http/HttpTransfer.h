#pragma once
// One HTTP exchange started by HttpClient: a move-only handle that reads the outcome once the
// client's Poll() has seen it finish. Destroying or releasing it stops the exchange if it still runs;
// it may outlive its client (it then reads as a failed exchange). Main thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

namespace detail {
class CurlMulti;
struct TransferState;
}  // namespace detail

class HttpTransfer {
public:
    HttpTransfer();  // an empty handle: not done, owns nothing
    HttpTransfer(std::weak_ptr<detail::CurlMulti> multi, std::unique_ptr<detail::TransferState> state);
    ~HttpTransfer();
    HttpTransfer(HttpTransfer&& other) noexcept;
    HttpTransfer& operator=(HttpTransfer&& other) noexcept;
    HttpTransfer(const HttpTransfer&) = delete;
    HttpTransfer& operator=(const HttpTransfer&) = delete;

    bool Done() const;
    // No reply: refused or lost connection, a connect timeout, a stall, an oversized reply.
    bool NetworkError() const;
    // A reply with status 400 or above.
    bool HttpError() const;
    std::int64_t StatusCode() const;  // 0 until a reply's status line arrived
    const std::string& ReplyText() const;
    const std::string& ErrorText() const;  // what went wrong, for a network error
    // The network error was that the host's name could not be looked up (no network, no DNS).
    bool NameNotResolved() const;
    // The value of the reply's header of that name (any case), once done; nullopt when absent.
    std::optional<std::string> Header(std::string_view name) const;

    // Stops the exchange if it still runs and frees it; the handle is empty afterwards.
    void Release();

private:
    std::weak_ptr<detail::CurlMulti> multi_;
    std::unique_ptr<detail::TransferState> state_;
};

}  // namespace platform
