// Broker addresses as the gateway and the device read them from KEYFINCH_BROKER_URL.
#include <gtest/gtest.h>

#include "common/mqtt/BrokerAddress.h"

namespace {

// ParseBrokerUrl runs once per row. Host, port and TLS are compared just for rows expected to
// parse; a refused row instead has to name its URL in the error text.
TEST(BrokerAddress, ReadsMqttAndMqttsAddressesAndRefusesEverythingElse) {
    struct Case {
        const char* url;
        bool ok;
        const char* host;
        int port;
        bool tls;
    };
    // Without a port the scheme decides: mqtt gives 1883 and mqtts 8883. IPv6 brackets are
    // stripped, so [::1] becomes ::1, and 0 and 65536 sit just outside the valid 1 to 65535.
    const std::vector<Case> cases{
        {"mqtt://127.0.0.1:1883", true, "127.0.0.1", 1883, false},
        {"mqtt://broker.example", true, "broker.example", 1883, false},
        {"mqtts://broker.example", true, "broker.example", 8883, true},
        {"mqtts://broker.example:9883/", true, "broker.example", 9883, true},
        {"mqtt://[::1]:1884", true, "::1", 1884, false},
        {"", false, "", 0, false},
        {"127.0.0.1:1883", false, "", 0, false},
        {"http://127.0.0.1:1883", false, "", 0, false},
        {"mqtt://", false, "", 0, false},
        {"mqtt://host:", false, "", 0, false},
        {"mqtt://host:0", false, "", 0, false},
        {"mqtt://host:65536", false, "", 0, false},
        {"mqtt://host:18x3", false, "", 0, false},
        {"mqtt://user:pw@host:1883", false, "", 0, false},
        {"mqtt://[::1", false, "", 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const auto address = common::ParseBrokerUrl(c.url);
        // Fatal, since the branch below reads either the value or the error; a mismatch ends the
        // test before later rows.
        ASSERT_EQ(address.ok(), c.ok);
        if (c.ok) {
            EXPECT_EQ(address->host, c.host);
            EXPECT_EQ(address->port, c.port);
            EXPECT_EQ(address->tls, c.tls);
        } else {
            EXPECT_NE(address.error().find(c.url), std::string::npos) << "the error names the address";
        }
    }
}

}  // namespace
