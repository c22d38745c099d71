// The client against the real keyfinch-server through a proxy that loses one reply after the
// server acted on the request: whichever reply is lost, the client gets back to the code list by
// itself, within its retry budget, without the connection-error dialog.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <fstream>

#include "ClientFixture.h"
#include "support/HttpTestClient.h"
#include "support/ReplyDroppingProxy.h"
#include "support/ServerProcess.h"

namespace kftest {
using namespace kf;  // the app's own names, as the app writes them

namespace {

using namespace std::chrono_literals;

struct LostReply {
    const char* name;
    const char* method;
    const char* targetPrefix;
    // Short lifetimes lead the second fetch through a refresh (access) or a deletion (both).
    std::chrono::seconds accessLifetime{20 * 60};
    std::chrono::seconds refreshLifetime{14 * 24 * 60 * 60};
    bool fetchFirst = false;  // lose the reply in a second fetch, once a session exists
};

std::string NameOf(const ::testing::TestParamInfo<LostReply>& info) {
    return info.param.name;
}

void PrintTo(const LostReply& lost, std::ostream* out) {
    *out << lost.method << " " << lost.targetPrefix;
}

class KeyfinchAPIRecoveryTest : public ClientFixture, public ::testing::WithParamInterface<LostReply> {};

std::size_t SampleCodeCount() {
    std::ifstream file(kftest::ServerOptions::SampleCodesFile());
    return nlohmann::json::parse(file).size();
}

TEST_P(KeyfinchAPIRecoveryTest, ClientGetsBackToTheListByItself) {
    const LostReply& lost = GetParam();
    kftest::ServerOptions options;
    options.accessLifetime = lost.accessLifetime;
    options.refreshLifetime = lost.refreshLifetime;
    kftest::ServerProcess server(options);
    ASSERT_TRUE(server.Start().ok()) << server.Log();
    kftest::ReplyDroppingProxy proxy(server.Port());
    ASSERT_TRUE(proxy.Start().ok());
    PointAt(proxy.BaseUrl());
    if (lost.fetchFirst) {
        ASSERT_TRUE(RunToEnd(api->GetShiftCodes()) && RunUntilQuiet());
        ASSERT_EQ(host.shiftCodes.size(), SampleCodeCount());
        host.shiftCodes.clear();
    }

    proxy.DropNextReply(lost.method, lost.targetPrefix);
    ASSERT_TRUE(RunToEnd(api->GetShiftCodes()) && RunUntilQuiet());

    std::string exchanges;
    for (const auto& line : proxy.Exchanges()) {
        exchanges += line + "\n";
    }
    EXPECT_EQ(proxy.Dropped(), 1) << exchanges;
    EXPECT_EQ(host.shiftCodes.size(), SampleCodeCount()) << exchanges;
    EXPECT_FALSE(host.loadingPanel);
    EXPECT_TRUE(host.alerts.empty()) << "no dialog, no RETRY needed\n" << exchanges;
    EXPECT_EQ(api->retryCount, 0);
    // The session the app kept is one the service accepts.
    kftest::HttpTestClient direct("127.0.0.1", server.Port());
    EXPECT_EQ(direct.SendAuthorized("GET", "/codes", saved.access_token).value().status, 200) << exchanges;
    ASSERT_FALSE(host.saves.empty());
    EXPECT_EQ(host.saves.back().session_id, saved.session_id);
}

INSTANTIATE_TEST_SUITE_P(EachKind, KeyfinchAPIRecoveryTest,
                         ::testing::Values(LostReply{"SessionCreate", "POST", "/sessions"},
                                           LostReply{"SessionRefresh", "PATCH", "/sessions/", 30s, 14 * 24h,
                                                     true},
                                           LostReply{"SessionDelete", "DELETE", "/sessions/", 30s, 30s, true},
                                           LostReply{"CodeList", "GET", "/codes"}),
                         NameOf);

}  // namespace
}  // namespace kftest
