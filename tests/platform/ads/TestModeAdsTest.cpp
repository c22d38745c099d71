// The test-mode advertising service on a clock moved by hand: loading, the ready event, what a
// shown advert puts on screen, and how closing it early or late ends it.
#include <gtest/gtest.h>

#include "platform/ads/RecordingAdsListener.h"
#include "platform/ads/TestModeAds.h"

namespace {

using platform::AdShowResult;
using platform::TestModeAds;
using Events = std::vector<std::string>;

// Joins a hand-moved clock, the service and a listener that keeps events as text. A test changes
// the time or calls the service, polls, and then compares what Take returns; Take also empties the
// list, so each comparison covers only the events since the previous one.
class TestModeAdsTest : public ::testing::Test {
protected:
    // The clock callback reads now_ through this on each call, so raising now_ is enough to move
    // the service's time. Keep now_ declared above ads_: members are initialised in declaration
    // order, and the service must not be handed a clock whose value is not yet set.
    TestModeAdsTest() : ads_([this] { return now_; }, Options()) { ads_.AddListener(listener_); }

    static platform::TestModeAdsOptions Options() {
        platform::TestModeAdsOptions options;
        options.loadSeconds = 2;
        options.advertSeconds = 5;
        return options;
    }
    // The time moves before the poll, so whatever falls due at the new moment is handled by this
    // same call.
    void Pass(double seconds) {
        now_ += seconds;
        ads_.Poll();
    }
    void InitializeAndLoad() {
        ads_.Initialize("1234567", true);
        Pass(2);
        // Throws away the ready events, so the test that follows sees only what it causes itself.
        listener_.Take();
    }

    double now_ = 100;
    TestModeAds ads_;
    platform::RecordingAdsListener listener_;
};

TEST_F(TestModeAdsTest, PlacementsBecomeReadyAfterTheLoadTime) {
    EXPECT_FALSE(ads_.IsReady("video"));
    ads_.Initialize("1234567", true);
    EXPECT_TRUE(ads_.TestMode());
    // Loading takes 2 seconds and the clock starts at 100, so 101.9 is still too early and the
    // further 0.1 reaches 102, when the placements become ready.
    Pass(1.9);
    EXPECT_FALSE(ads_.IsReady("video"));
    EXPECT_TRUE(listener_.Take().empty());
    Pass(0.1);
    EXPECT_TRUE(ads_.IsReady("video"));
    EXPECT_TRUE(ads_.IsReady("rewardedVideo"));
    EXPECT_TRUE(ads_.IsReady("Banner"));
    // A placement the service does not know stays unready even after loading has ended.
    EXPECT_FALSE(ads_.IsReady("nothing"));
    EXPECT_EQ(listener_.Take(), (Events{"ready Banner", "ready rewardedVideo", "ready video"}));
    Pass(1);
    EXPECT_TRUE(listener_.Take().empty()) << "ready is told once per load";
}

TEST_F(TestModeAdsTest, ClosingAnAdvertEndsItByHowLongItWasWatched) {
    struct Case {
        const char* placement;
        double watched;
        const char* finish;
        const char* countdown;  // the advert's third text just after it starts
    };
    // An advert lasts 5 seconds. Watching exactly 5 already counts as finished, while 4.5 counts
    // as skipped. The rewarded placement differs from the plain one in its countdown text.
    const std::vector<Case> cases{
        {"rewardedVideo", 5, "finish rewardedVideo finished", "5 s left for your reward"},
        {"rewardedVideo", 4.5, "finish rewardedVideo skipped", "5 s left for your reward"},
        {"video", 6, "finish video finished", "5 s left"},
        {"video", 0, "finish video skipped", "5 s left"},
    };
    InitializeAndLoad();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.placement) + " watched " + std::to_string(c.watched));
        Pass(2);  // loads again after each showing
        listener_.Take();
        ASSERT_TRUE(ads_.IsReady(c.placement));
        ads_.Show(c.placement);
        ads_.Poll();
        EXPECT_EQ(listener_.Take(), (Events{std::string("start ") + c.placement}));
        const auto advert = ads_.Advert();
        ASSERT_TRUE(advert.has_value());
        EXPECT_EQ(advert->texts.at(0), "Test Ad");
        EXPECT_EQ(advert->texts.at(2), c.countdown);
        EXPECT_EQ(advert->closeCaption, "Close");
        Pass(c.watched);
        listener_.Take();
        // An advert that has run its full time stays on screen until it is closed: after 6 watched
        // seconds TapClose still returns true, and the finish event follows from the close.
        ASSERT_TRUE(ads_.TapClose());
        EXPECT_FALSE(ads_.Advert().has_value());
        EXPECT_FALSE(ads_.IsReady(c.placement)) << "a shown placement loads again";
        ads_.Poll();
        EXPECT_EQ(listener_.Take(), (Events{c.finish}));
    }
    EXPECT_FALSE(ads_.TapClose()) << "nothing on screen";
}

TEST_F(TestModeAdsTest, ShowsThatCannotPlayFinishAsFailed) {
    // Each of the three refusals gives an error and then a finish event with the result failed, so
    // code that waits for the finish is not left hanging.
    ads_.Show("rewardedVideo");  // before Initialize
    ads_.Poll();
    EXPECT_EQ(listener_.Take(), (Events{"error Show failed: the advertising service is not initialized",
                                        "finish rewardedVideo failed"}));
    ads_.Initialize("1234567", true);
    ads_.Show("video");  // still loading
    ads_.Poll();
    EXPECT_EQ(listener_.Take(),
              (Events{"error Show failed: placement \"video\" is not ready", "finish video failed"}));
    Pass(2);
    listener_.Take();
    // The placement has to be loaded before this, otherwise the show would be refused as not ready
    // and the forced failure would not be what is tested.
    ads_.FailNextShow();
    ads_.Show("rewardedVideo");
    ads_.Poll();
    EXPECT_EQ(listener_.Take(),
              (Events{"error Show failed: the advert could not be played", "finish rewardedVideo failed"}));
    EXPECT_FALSE(ads_.Advert().has_value());
}

TEST_F(TestModeAdsTest, BannerSitsAtTheBottomOnceReady) {
    ads_.Initialize("1234567", true);
    ads_.SetBannerPosition(platform::BannerPosition::BottomCenter);
    // A banner requested during loading is refused with an error alone; unlike a refused Show, it
    // brings no finish event.
    ads_.ShowBanner("Banner");
    ads_.Poll();
    EXPECT_FALSE(ads_.Banner().has_value());
    EXPECT_EQ(listener_.Take(), (Events{"error Banner failed: placement \"Banner\" is not ready"}));
    Pass(2);
    ads_.ShowBanner("Banner");
    // The position was set before the refused request and still applies to the later one that
    // succeeds.
    const auto banner = ads_.Banner();
    ASSERT_TRUE(banner.has_value());
    EXPECT_EQ(banner->position, platform::BannerPosition::BottomCenter);
    EXPECT_EQ(banner->text, "Test banner");
}

TEST_F(TestModeAdsTest, ABadGameIdLeavesTheServiceUninitialised) {
    ads_.Initialize("", true);
    ads_.Poll();
    EXPECT_FALSE(ads_.Initialized());
    EXPECT_EQ(listener_.Take(), (Events{"error Initialization failed: invalid game id \"\""}));
    // A refused id does not block the service: a later call with a usable id initialises it, and
    // the id and test mode come from that call.
    ads_.Initialize("7654321", false);
    EXPECT_TRUE(ads_.Initialized());
    EXPECT_EQ(ads_.GameId(), "7654321");
    EXPECT_FALSE(ads_.TestMode());
}

}  // namespace
