/*
 * Walks back through the proxies a request passed, starting at the peer and reading the forwarded
 * list from its right end, until it reaches an address outside the trusted list.
 */
#include "server/ClientAddress.h"

#include <algorithm>
#include <boost/asio/ip/address.hpp>

#include "server/HttpExchange.h"

namespace server {
namespace {

// Compares text exactly, so both sides must already be in canonical form.
bool Trusted(const std::string& address, const std::vector<std::string>& trustedProxies) {
    return std::find(trustedProxies.begin(), trustedProxies.end(), address) != trustedProxies.end();
}

}  // namespace

std::string CanonicalAddress(std::string_view text) {
    boost::system::error_code ec;
    const auto address = boost::asio::ip::make_address(std::string(text), ec);
    return ec ? std::string() : address.to_string();
}

std::string ClientAddress(std::string_view peer, std::string_view forwardedFor,
                          const std::vector<std::string>& trustedProxies) {
    std::string client = CanonicalAddress(peer);
    if (client.empty()) {
        client = std::string(peer);
    }
    // Each pass takes one entry off the right end. With peer P1, trusted P1 and P2, and the list
    // "C, P2", client goes P1, P2, C and stops there.
    while (Trusted(client, trustedProxies) && !forwardedFor.empty()) {
        const auto comma = forwardedFor.rfind(',');
        const std::string_view entry =
            TrimHeaderSpace(comma == std::string_view::npos ? forwardedFor : forwardedFor.substr(comma + 1));
        forwardedFor = comma == std::string_view::npos ? std::string_view{} : forwardedFor.substr(0, comma);
        const std::string named = CanonicalAddress(entry);
        if (named.empty()) {
            break;  // not an address: the proxy itself stays the client
        }
        client = named;
    }
    return client;
}

}  // namespace server
