#pragma once
// Where the MQTT broker is: parsed from "mqtt://HOST[:PORT]" (plain, port 1883 by default) or
// "mqtts://HOST[:PORT]" (TLS, port 8883). An IPv6 host goes in brackets: "mqtt://[::1]:1883".
#include <cstdint>
#include <string>
#include <string_view>

#include "common/Result.h"

namespace common {

struct BrokerAddress {
    std::string host;
    std::uint16_t port = 1883;
    bool tls = false;

    // "mqtt://host:port" again, for log lines (nothing secret is in it).
    std::string Describe() const;
};

Result<BrokerAddress> ParseBrokerUrl(std::string_view url);

}  // namespace common
