#pragma once
// A reply to HTTP/1.1 requests kept in wire form: the status line and headers already written
// out beside the body, so a connection sends it with one gather write instead of serialising it
// for every request. Between two sends only the Date value and a closing connection's
// "Connection: close" differ; the connection puts them in between:
//   head, the date, tail, ["Connection: close\r\n"], "\r\n", body (not for HEAD).
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace server {

// The headers every reply carries, whichever way it is written.
inline constexpr std::string_view kServerName = "keyfinch-server";
inline constexpr std::string_view kDefaultContentType = "application/json";

struct WireReply {
    std::string head;       // "HTTP/1.1 200 OK\r\nServer: ...\r\nDate: "
    std::string tail;       // "\r\n" and the other headers, each ending in "\r\n"
    std::string_view body;  // kept alive by the owner of this record
    // The body's bytes also in a sealed file (see SealedMemFile), for a plain connection to send
    // with sendfile(2); -1 when there is none. Owned, like the body, by the owner of this record.
    int bodyFd = -1;

    // The wire form of a reply with `status`, `headers` and `body`, with the same headers as the
    // connection's general path writes: Content-Type (unless given) and Content-Length except
    // on a 304.
    static WireReply Make(int status, const std::vector<std::pair<std::string, std::string>>& headers,
                          std::string_view body);
};

}  // namespace server
