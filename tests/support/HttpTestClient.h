#pragma once
// A small blocking HTTP/1.1 client for tests that talk to a real server on 127.0.0.1: one
// kept-alive connection, reopened when the server closed it, ten-second limit per exchange so a
// broken server fails the test instead of hanging it. One test thread per client.
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/Result.h"

namespace kftest {

struct HttpResult {
    int status = 0;
    std::string body;
    std::map<std::string, std::string> headers;  // names in lower case

    // The body as JSON; a discarded value when it is not JSON.
    nlohmann::json Json() const { return nlohmann::json::parse(body, nullptr, false); }
    std::string Header(const std::string& lowerCaseName) const {
        const auto it = headers.find(lowerCaseName);
        return it == headers.end() ? std::string() : it->second;
    }
};

using HeaderList = std::vector<std::pair<std::string, std::string>>;

class HttpTestClient {
public:
    HttpTestClient(std::string host, std::uint16_t port);
    ~HttpTestClient();

    // Sends one request; "Content-Type: application/json" is always set, like the app does.
    common::Result<HttpResult> Send(std::string_view method, std::string_view target,
                                    std::string_view body = {}, const HeaderList& headers = {});
    // Same, with "Authorization" set to `token` exactly as given (the app sends the bare token).
    common::Result<HttpResult> SendAuthorized(std::string_view method, std::string_view target,
                                              std::string_view token, std::string_view body = {});

    void SetTimeout(std::chrono::milliseconds timeout) { timeout_ = timeout; }

private:
    struct Connection;
    common::Result<HttpResult> Exchange(std::string_view method, std::string_view target,
                                        std::string_view body, const HeaderList& headers);

    std::string host_;
    std::uint16_t port_;
    std::chrono::milliseconds timeout_{10'000};
    std::unique_ptr<Connection> connection_;
};

}  // namespace kftest
