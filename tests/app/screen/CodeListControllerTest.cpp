// The code list's controller on the real screen: a fresh fetch from the freshness band or a pull
// never starts a second request while one is in flight (it would cut the first one's retries
// short), and starts one once the first has ended.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>

#include "app/screen/AppFixture.h"

namespace kftest {
using namespace kf;  // the app's own names, as the app writes them

namespace {

using namespace std::chrono_literals;

class CodeListControllerTest : public AppFixture {
protected:
    // The code list is answered only once the test lets it go, so a test can act while the fetch
    // is in flight; every other request is answered at once.
    void ServeHeldBack() {
        gate_ = std::make_shared<std::promise<void>>();
        server.emplace();
        server->SetHandler([this, released = gate_->get_future().share()](const RecordedRequest& request) {
            if (request.target == "/codes") {
                EXPECT_EQ(released.wait_for(10s), std::future_status::ready) << "the test never let it go";
            }
            return StandInReply(request, R"({"shiftCodes":[]})");
        });
        UseService(server->BaseUrl());
    }
    void LetGo() {
        if (gate_) {
            gate_->set_value();
            gate_.reset();
        }
    }
    void TearDown() override { LetGo(); }

private:
    std::shared_ptr<std::promise<void>> gate_;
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
        ServeHeldBack();
        Launch();
        const float pull = options.environment.settings.appManager.pullToRefreshDistance;
        ASSERT_TRUE(FramesUntil([&] { return RequestsTo("GET", "/codes") == 1; }));
        ASSERT_TRUE(Controller().Screen().api->requestInProgress);
        c.ask(Controller().List(), pull);
        Frames(5);
        EXPECT_EQ(RequestsTo("GET", "/codes"), 1u) << "no second request while the first is out";
        LetGo();
        ASSERT_TRUE(FramesUntil([&] { return !Controller().Screen().loadingPanel->ActiveSelf(); }));
        EXPECT_EQ(RequestsTo("GET", "/codes"), 1u) << "nor one queued for after it";

        c.ask(Controller().List(), pull);  // now nothing is in flight: a new fetch starts
        EXPECT_TRUE(FramesUntil([&] { return RequestsTo("GET", "/codes") == 2; }));
    }
}

}  // namespace
}  // namespace kftest
