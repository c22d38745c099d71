#pragma once
// Who a request comes from, for limits kept per client: the peer's address, or, when the peer is
// one of the reverse proxies the operator trusts, the address that proxy says it received the
// request from (the right-most X-Forwarded-For entry that is not itself a trusted proxy). A
// client cannot choose its address by sending the header to the server directly. Pure function.
#include <string>
#include <string_view>
#include <vector>

namespace server {

// `trustedProxies` hold addresses in the canonical text form (see CanonicalAddress).
std::string ClientAddress(std::string_view peer, std::string_view forwardedFor,
                          const std::vector<std::string>& trustedProxies);

// The address in its canonical text form ("::1", "10.0.0.1"), or empty when it is not one.
std::string CanonicalAddress(std::string_view text);

}  // namespace server
