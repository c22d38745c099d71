/*
 * Checks how ClassifyTransport sorts a URL into TLS, plain HTTP that stays on this machine and
 * plain HTTP that crosses a network, and that text which is no http or https address gives an
 * error. Both tests walk a table in a loop and put the URL in the trace, so a failure names its
 * row.
 */
#include "platform/http/Transport.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(TransportTest, ClassifiesAddresses) {
    struct Case {
        const char* url;
        Transport transport;
    };
    const Case cases[] = {
        {"https://codes.example.com/v1", Transport::Tls},
        {"HTTPS://codes.example.com", Transport::Tls},
        {"https://203.0.113.9:8443", Transport::Tls},
        {"http://127.0.0.1:8080", Transport::LoopbackPlain},
        {"http://127.10.20.30", Transport::LoopbackPlain},
        {"http://localhost:8080/api", Transport::LoopbackPlain},
        {"http://LOCALHOST", Transport::LoopbackPlain},
        {"http://[::1]:9000", Transport::LoopbackPlain},
        {"http://codes.example.com", Transport::NetworkPlain},
        {"http://127.0.0.1.example.com", Transport::NetworkPlain},
        {"http://localhost.example.com", Transport::NetworkPlain},
        {"http://128.0.0.1", Transport::NetworkPlain},
        {"http://10.0.0.5:8080", Transport::NetworkPlain},
        {"http://user:pw@127.0.0.1.nip.io", Transport::NetworkPlain},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const auto info = ClassifyTransport(c.url);
        // Stops here on an error, because the next line reads the value.
        ASSERT_TRUE(info.ok()) << info.error();
        EXPECT_EQ(info->transport, c.transport);
    }
}

TEST(TransportTest, RejectsWhatIsNoHttpAddress) {
    for (const char* url : {"", "codes.example.com", "ftp://example.com/x", "file:///etc/passwd", "/codes"}) {
        SCOPED_TRACE(url);
        EXPECT_FALSE(ClassifyTransport(url).ok());
    }
}

}  // namespace
}  // namespace platform
