// The code list's controller on the real screen: a fresh fetch from the freshness band or a pull
// never starts a second request while one is in flight (it would cut the first one's retries
// short), and starts one once the first has ended.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "app/screen/AppFixture.h"

namespace kf::test {
namespace {

using namespace std::chrono_literals;

class CodeListControllerTest : public AppFixture {
protected:
    // The code list answers after `delay`, so a test can act while the fetch is in flight.
    void ServeSlowly(std::chrono::milliseconds delay) {
        server.emplace();
        server->SetHandler([this, delay](const RecordedRequest& request) {
            ScriptedReply reply = StandInReply(request, R"({"shiftCodes":[]})");
            if (request.target == "/codes") {
                reply.delay = delay;
            }
            return reply;
        });
        UseService(server->BaseUrl());
    }
};

TEST_F(CodeListControllerTest, AFreshFetchWaitsForTheOneInFlight) {
    struct Case {
        const char* name;
        void (*ask)(CodeListController& list, float pull);
    };
    const Case cases[] = {
        {"the band's RETRY", [](CodeListController& list, float) { list.RetryFromBand(); }},
        {"a pull past the distance",
         [](CodeListController& list, float pull) { list.ListReleasedPastTop(pull); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Close();
        WriteConsentedSave();
        ServeSlowly(1500ms);
        Launch();
        const float pull = options.environment.settings.appManager.pullToRefreshDistance;
        ASSERT_TRUE(FramesUntil([&] { return RequestsTo("GET", "/codes") == 1; }));
        ASSERT_TRUE(Controller().Screen().api->requestInProgress);
        c.ask(Controller().List(), pull);
        ASSERT_TRUE(FramesUntil([&] { return !Controller().Screen().loadingPanel->ActiveSelf(); }));
        EXPECT_EQ(RequestsTo("GET", "/codes"), 1u) << "no second request while the first was out";

        c.ask(Controller().List(), pull);  // now nothing is in flight: a new fetch starts
        EXPECT_TRUE(FramesUntil([&] { return RequestsTo("GET", "/codes") == 2; }));
    }
}

}  // namespace
}  // namespace kf::test
