#pragma once
// What one HTTP exchange sends, and the limits every exchange of a client runs under. Plain data.
#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace platform {

struct HttpHeader {
    std::string name;
    std::string value;  // an empty value is sent as an empty header, not dropped
};

struct HttpRequest {
    std::string method;  // sent as given: "GET", "POST", "PATCH", "DELETE", ...
    std::string url;
    std::vector<HttpHeader> headers;
    std::string body;  // raw bytes, sent unchanged; empty means no body
};

// Limits that keep an exchange from lasting for ever. Running into one is a network error.
struct HttpSettings {
    std::chrono::milliseconds connectTimeout{10'000};
    // The exchange fails when fewer than stallBytesPerSecond bytes per second move for stallTime.
    std::chrono::seconds stallTime{20};
    long stallBytesPerSecond = 1;
    // The whole exchange, connecting included, ends after this long however steadily bytes move,
    // so a reply trickled just above the stall rate cannot hold the client for ever.
    std::chrono::milliseconds exchangeTimeout{60'000};
    // A longer reply is cut off as a network error rather than filling memory.
    std::size_t maxReplyBytes = 16 * 1024 * 1024;
    // PEM file of the authorities a TLS peer must chain to; empty for the system's trusted set.
    // Peer and host name are verified either way.
    std::string caFile;
};

}  // namespace platform
