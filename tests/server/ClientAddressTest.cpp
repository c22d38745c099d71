// Which address a request is counted against, with and without trusted reverse proxies.
#include "server/ClientAddress.h"

#include <gtest/gtest.h>

namespace {

TEST(ClientAddressTest, OnlyATrustedProxyNamesTheClient) {
    const std::vector<std::string> trusted{"10.0.0.9", "::1"};
    struct Case {
        const char* peer;
        const char* forwardedFor;
        const char* client;
    };
    const std::vector<Case> cases{
        {"203.0.113.5", "", "203.0.113.5"},
        {"203.0.113.5", "198.51.100.1", "203.0.113.5"},  // not a proxy: the header is ignored
        {"10.0.0.9", "198.51.100.1", "198.51.100.1"},
        {"10.0.0.9", "1.2.3.4, 198.51.100.1", "198.51.100.1"},  // the left part is the client's to say
        {"10.0.0.9", "198.51.100.1, ::1", "198.51.100.1"},      // a chain of trusted proxies
        {"10.0.0.9", "not-an-address", "10.0.0.9"},
        {"10.0.0.9", "", "10.0.0.9"},
        {"0:0::1", "198.51.100.2", "198.51.100.2"},  // compared in canonical form
    };
    for (const auto& c : cases) {
        EXPECT_EQ(server::ClientAddress(c.peer, c.forwardedFor, trusted), c.client)
            << c.peer << " / " << c.forwardedFor;
    }
}

}  // namespace
