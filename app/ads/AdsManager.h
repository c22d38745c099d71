#pragma once
// The one component that talks to the advertising service: initialises it after the user's
// consent, shows the banner once it is ready, runs the interstitial tasks that the launch, return,
// row-tap and mark counters ask for, shows the rewarded advert, and credits an alert when a
// rewarded advert finished. It decides nothing about when an interstitial is due; the counters
// live in SavedData and their owners compare them with the thresholds here. Passes the service's
// events on every frame (Poll). Built and wired by the scene builder. Main thread only.
#include <string>

#include "app/ads/InterstitialRequests.h"
#include "app/model/SceneSettings.h"
#include "engine/core/Component.h"
#include "engine/core/Task.h"
#include "platform/ads/AdsSdk.h"

namespace kf {

class AdsHost;
class Log;
struct SavedData;

class AdsManager final : public engine::Component, public platform::AdsListener, public InterstitialRequests {
public:
    // The warning of a rewarded advert that failed; always written, whatever the debug switch.
    static constexpr const char* kRewardedFailedWarning = "The ad did not finish due to an error.";
    // Placements are polled this often while they are not ready.
    static constexpr double kReadyPollSeconds = 0.5;

    void InitAds();
    engine::Task DisplayBannerAdWhenReady();
    void DisplayBannerAd();
    void DisplayVideoAdAfterSec(float seconds) override;
    engine::Task DisplayVideoAdAfterSecCoroutine(float seconds);
    void DisplayRewardedVideoAd();

    int ClicksToTriggerAd() const override { return settings.clicksToTriggerAd; }
    int MarkClicksToTriggerAd() const override { return settings.markClicksToTriggerAd; }

    // Listener events.
    void OnAdsReady(const std::string& placementId) override;
    void OnAdsError(const std::string& message) override;
    void OnAdsStart(const std::string& placementId) override;
    void OnAdsFinish(const std::string& placementId, platform::AdShowResult result) override;

    // Game ids, placements, switches and thresholds (copied from the scene settings by the
    // builder; the game ids default to the service's test ids).
    AdsManagerSettings settings;

    // Scene references, set by the builder; Awake checks them.
    AdsHost* appManager = nullptr;
    SavedData* savedData = nullptr;
    platform::AdsSdk* sdk = nullptr;
    Log* log = nullptr;

protected:
    void Awake() override;
    void Update() override;
    void OnDestroy() override;

private:
    // An interstitial or the rewarded advert is shown: the two different reset values.
    void ResetCountsForShownAdvert();

    bool listening_ = false;
    // A full-screen advert was shown and has not finished: another waits (an interstitial) or is
    // not shown at all (a rewarded one), and nothing of it is counted.
    bool advertShowing_ = false;
};

}  // namespace kf
