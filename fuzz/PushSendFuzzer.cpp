// Push packets as the gateway's send route reads them, with the right server key so that every
// input reaches the packet checks. The gateway is never started: a packet that passes the checks
// is refused by it at once, so no broker is needed. Every input must get exactly one reply, the
// envelope with a status the route uses.
#include <spdlog/spdlog.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

#include "server/ApiHandler.h"
#include "server/PushGateway.h"
#include "server/PushSendRoute.h"

namespace {

constexpr const char* kServerKey = "fuzz-server-key";

class Route {
public:
    Route()
        : gateway_(server::PushGatewayOptions{.broker = {.host = "127.0.0.1", .port = 1, .tls = false}},
                   nullptr),
          route_(kServerKey, {"codes", "news"}, gateway_) {}

    void Check(const std::string& body) {
        server::ApiRequest request;
        request.method = "POST";
        request.target = "/push/send";
        request.authorization = kServerKey;
        request.body = body;
        int replies = 0;
        server::ApiReply last;
        route_.Handle(request, [&](server::ApiReply reply) {
            ++replies;
            last = std::move(reply);
        });
        if (replies != 1 || last.status < 200 || last.status > 599) {
            std::abort();
        }
        const auto envelope = nlohmann::json::parse(last.Body(), nullptr, false);
        if (!envelope.is_object() || envelope.value("statusCode", 0) != last.status) {
            std::abort();
        }
    }

private:
    server::PushGateway gateway_;
    server::PushSendRoute route_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Route route;
    route.Check(std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}
