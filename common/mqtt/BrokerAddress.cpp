#include "common/mqtt/BrokerAddress.h"

#include <charconv>

namespace common {

std::string BrokerAddress::Describe() const {
    const bool v6 = host.find(':') != std::string::npos;
    return std::string(tls ? "mqtts://" : "mqtt://") + (v6 ? "[" + host + "]" : host) + ":" +
           std::to_string(port);
}

Result<BrokerAddress> ParseBrokerUrl(std::string_view url) {
    const auto bad = [&](std::string_view why) {
        return Error{"broker address \"" + std::string(url) + "\" " + std::string(why) +
                     " (want mqtt://HOST:PORT or mqtts://HOST:PORT)"};
    };
    BrokerAddress address;
    std::string_view rest = url;
    if (rest.starts_with("mqtt://")) {
        rest.remove_prefix(7);
    } else if (rest.starts_with("mqtts://")) {
        rest.remove_prefix(8);
        address.tls = true;
        address.port = 8883;
    } else {
        return bad("has an unknown scheme");
    }
    // Drops one trailing slash; a further one stays in the host or port and is refused there.
    if (!rest.empty() && rest.back() == '/') {
        rest.remove_suffix(1);
    }
    std::string_view port;
    if (rest.starts_with('[')) {
        const auto close = rest.find(']');
        if (close == std::string_view::npos) {
            return bad("has an unclosed [");
        }
        // For [::1]:8883 the bracket closes at index 4, so the host is the three characters ::1
        // and the rest is :8883.
        address.host = std::string(rest.substr(1, close - 1));
        rest.remove_prefix(close + 1);
        if (rest.starts_with(':')) {
            port = rest.substr(1);
        } else if (!rest.empty()) {
            return bad("has text after the host");
        }
    } else {
        // The first colon ends the host, so an unbracketed fe80::1 leaves :1 as the port and fails
        // below.
        const auto colon = rest.find(':');
        address.host = std::string(rest.substr(0, colon));
        if (colon != std::string_view::npos) {
            port = rest.substr(colon + 1);
            if (port.empty()) {
                return bad("has an empty port");
            }
        }
    }
    if (address.host.empty() || address.host.find_first_of("/@?# ") != std::string::npos) {
        return bad("has no usable host");
    }
    if (!port.empty()) {
        unsigned value = 0;
        const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
        // The whole text must be digits, and the range is checked before narrowing to 16 bits,
        // where 65536 would become 0.
        if (error != std::errc{} || end != port.data() + port.size() || value == 0 || value > 65535) {
            return bad("has a bad port");
        }
        address.port = static_cast<std::uint16_t>(value);
    }
    return address;
}

}  // namespace common
