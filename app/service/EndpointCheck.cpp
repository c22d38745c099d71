/*
 * Tests the configured address in a fixed order, empty, unusable, then plain http across a
 * network, and answers with the first problem found, so a later test can rely on the earlier ones.
 */
#include "EndpointCheck.h"

#include <fmt/format.h>

#include "platform/http/Transport.h"

namespace kf {

std::optional<std::string> EndpointProblem(const AppConfig& config) {
    if (config.apiEndpoint.empty()) {
        return std::string(
            "no code service configured: set KEYFINCH_API_ENDPOINT (or name a config file in "
            "KEYFINCH_CONFIG); no code list can be fetched");
    }
    const auto transport = platform::ClassifyTransport(config.apiEndpoint);
    if (!transport) {
        return fmt::format("KEYFINCH_API_ENDPOINT is not usable: {}; no code list can be fetched",
                           transport.error());
    }
    // KeyfinchAPI::Send applies this same condition to its requests; change both together, or the
    // answer here stops matching what is sent.
    if (transport->transport == platform::Transport::NetworkPlain && !config.allowInsecureHttp) {
        return fmt::format(
            "KEYFINCH_API_ENDPOINT is plain http to {}: the account would cross the network "
            "unencrypted, so no request is sent; use https, or set KEYFINCH_ALLOW_INSECURE_HTTP=1",
            transport->host);
    }
    return std::nullopt;
}

}  // namespace kf
