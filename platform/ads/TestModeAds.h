#pragma once
// An advertising service that behaves like a real one in test mode, for the desktop build, headless
// runs and tests (no advertising network is reachable from here): after Initialize each placement
// loads for `loadSeconds` and then reports ready; Show puts a full-screen test advert on screen
// (interstitial and rewarded placements) which the user closes with its close button: closed after
// `advertSeconds` it has finished, before that it was skipped; ShowBanner puts a banner at the
// chosen edge. A placement that is shown loads again. Failures: an unknown placement, a placement
// not yet ready, Show before Initialize, a bad game id, or a failure asked for with FailNextShow.
// Time comes from the clock it is given, so tests move it by hand. Main thread only.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/ads/AdsSdk.h"

namespace platform {

enum class PlacementKind { Interstitial, Rewarded, Banner };

struct TestModeAdsOptions {
    // The placements the service knows, by id.
    std::map<std::string, PlacementKind> placements{{"video", PlacementKind::Interstitial},
                                                    {"rewardedVideo", PlacementKind::Rewarded},
                                                    {"Banner", PlacementKind::Banner}};
    double loadSeconds = 1.0;
    double advertSeconds = 5.0;
};

// What a full-screen test advert shows, for the app layer to draw and a script to tap.
struct ScreenAdvert {
    std::string placementId;
    PlacementKind kind = PlacementKind::Interstitial;
    std::vector<std::string> texts;  // top to bottom
    std::string closeCaption;        // the close button's caption
    double secondsLeft = 0;          // until the advert counts as watched
};

struct ScreenBanner {
    std::string placementId;
    BannerPosition position = BannerPosition::BottomCenter;
    std::string text;
};

class TestModeAds final : public AdsSdk {
public:
    // `now` gives the present time in seconds on any steady scale.
    TestModeAds(std::function<double()> now, TestModeAdsOptions options = {});

    void AddListener(AdsListener& listener) override;
    void RemoveListener(AdsListener& listener) override;
    void Initialize(const std::string& gameId, bool testMode) override;
    bool IsReady(const std::string& placementId) const override;
    void Show(const std::string& placementId) override;
    void SetBannerPosition(BannerPosition position) override;
    void ShowBanner(const std::string& placementId) override;
    void Poll() override;

    // The user taps the full-screen advert's close button; false when none is on screen.
    bool TapClose();
    // The next Show fails (as a network failure would), with a "failed" finish.
    void FailNextShow() { failNextShow_ = true; }

    std::optional<ScreenAdvert> Advert() const;
    std::optional<ScreenBanner> Banner() const;
    bool Initialized() const { return initialized_; }
    const std::string& GameId() const { return gameId_; }
    bool TestMode() const { return testMode_; }

private:
    enum class EventKind { Ready, Error, Start, Finish };
    struct Event {
        EventKind kind;
        std::string text;  // placement id, or the error message
        AdShowResult result = AdShowResult::Failed;
    };
    void Load(const std::string& placementId);
    void Fail(const std::string& placementId, const std::string& message, bool finish);

    std::function<double()> now_;
    TestModeAdsOptions options_;
    std::vector<AdsListener*> listeners_;
    std::vector<Event> events_;
    std::map<std::string, double> readyAt_;  // loading or loaded placements
    std::map<std::string, bool> announced_;  // ready event sent
    bool initialized_ = false;
    bool testMode_ = false;
    bool failNextShow_ = false;
    std::string gameId_;
    BannerPosition bannerPosition_ = BannerPosition::BottomCenter;
    std::optional<std::string> advertPlacement_;
    double advertShownAt_ = 0;
    std::optional<std::string> bannerPlacement_;
};

}  // namespace platform
