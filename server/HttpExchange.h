#pragma once
// A request as the handler sees it and the reply it gives back: plain data, with no socket in
// sight, so the handler can be tested on its own. The connection code fills ApiRequest from the
// parsed HTTP message and writes ApiReply out.
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/Text.h"
#include "server/WireReply.h"

namespace server {

class EventStream;

// A header value (or one element of a list value) without the spaces and tabs HTTP allows around it.
constexpr std::string_view TrimHeaderSpace(std::string_view text) {
    return common::Trim(text, " \t");
}

struct ApiRequest {
    std::string method;         // "GET", "POST", ... as sent
    std::string target;         // path with any query
    std::string authorization;  // the "Authorization" header, empty when absent
    std::string ifNoneMatch;    // the "If-None-Match" header, empty when absent
    std::string body;
    std::string ifModifiedSince{};  // the "If-Modified-Since" header, empty when absent
    std::string clientAddress{};    // the peer's IP address, without the port
    std::string acceptEncoding{};   // the "Accept-Encoding" header, empty when absent
};

struct ApiReply {
    int status = 200;
    // Either `body`, or a shared, prebuilt body (the cached code list) that is sent without a copy
    // being made for every request.
    std::string body;
    std::shared_ptr<const std::string> sharedBody;
    std::vector<std::pair<std::string, std::string>> headers;
    // The same reply already in wire form, for a connection that can send it as it is; null for
    // replies built per request.
    std::shared_ptr<const WireReply> wire;
    // Set for an event stream (GET /events): the connection sends the stream's head and then its
    // events until the client goes, instead of a body.
    std::shared_ptr<EventStream> eventStream{};

    const std::string& Body() const { return sharedBody ? *sharedBody : body; }
    // The value of `name` among `headers`, or empty.
    std::string Header(std::string_view name) const {
        for (const auto& [key, value] : headers) {
            if (key == name) {
                return value;
            }
        }
        return {};
    }
};

}  // namespace server
