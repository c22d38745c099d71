#pragma once
// Tells how an address would carry what is sent to it: over TLS, over plain http that stays on this
// machine, or over plain http across a network, where anyone on the path can read it. Pure; any
// thread.
#include <string>
#include <string_view>

#include "common/Result.h"

namespace platform {

enum class Transport {
    Tls,            // https
    LoopbackPlain,  // http to localhost, 127.0.0.0/8 or ::1
    NetworkPlain,   // http to any other host
};

struct TransportInfo {
    Transport transport = Transport::NetworkPlain;
    std::string host;
};

// An error for text that is no absolute http or https address.
common::Result<TransportInfo> ClassifyTransport(std::string_view url);

}  // namespace platform
