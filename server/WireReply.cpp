/*
 * Writes a reply's status line and headers into two strings that leave a gap for the Date value,
 * and refers to the body without copying it.
 */
#include "server/WireReply.h"

#include <boost/beast/http.hpp>

namespace server {

WireReply WireReply::Make(int status, const std::vector<std::pair<std::string, std::string>>& headers,
                          std::string_view body) {
    namespace http = boost::beast::http;
    WireReply wire;
    wire.body = body;
    const auto reason = http::obsolete_reason(static_cast<http::status>(status));
    wire.head = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) +
                "\r\nServer: " + std::string(kServerName) + "\r\nDate: ";
    // Ends the Date line that head leaves open. With status 200, body "{}" and no headers given,
    // the lines that follow are Content-Type: application/json and Content-Length: 2.
    wire.tail = "\r\n";
    bool typed = false;
    for (const auto& [name, value] : headers) {
        wire.tail += name + ": " + value + "\r\n";
        typed = typed || name == "Content-Type";
    }
    // A 304 has no body, so it gets neither the default type nor a length.
    if (status != 304) {
        if (!typed) {
            wire.tail += "Content-Type: " + std::string(kDefaultContentType) + "\r\n";
        }
        wire.tail += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    }
    return wire;
}

}  // namespace server
