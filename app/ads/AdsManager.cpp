/*
 * Runs adverts through the service's SDK and keeps two full-screen ones from overlapping. InitAds
 * has to run first: it registers this object as listener, starts the service and launches the task
 * that waits for the banner. Both full-screen paths reset the saved counters, set advertShowing_
 * and then call Show. OnAdsFinish clears that flag, which lets a waiting interstitial task go on,
 * and pays the credit for a rewarded advert.
 */
#include "AdsManager.h"

#include <cassert>

#include "app/ads/AdsHost.h"
#include "app/model/Log.h"
#include "app/model/SavedData.h"
#include "engine/core/Awaitables.h"

namespace kf {
namespace {

// Game ids for a scene that names none (the service's ids of this app).
constexpr const char* kDefaultAndroidId = "3981245";
constexpr const char* kDefaultIosId = "3981244";

}  // namespace

void AdsManager::Awake() {
    assert(appManager != nullptr && savedData != nullptr && sdk != nullptr && log != nullptr &&
           "the scene builder sets every reference of the advert manager");
}

void AdsManager::Update() {
    sdk->Poll();
}

// Only undoes what InitAds did; without it the service would keep a reference to a destroyed
// listener.
void AdsManager::OnDestroy() {
    if (listening_) {
        sdk->RemoveListener(*this);
        listening_ = false;
    }
}

void AdsManager::InitAds() {
    // Registered before Initialize, so events raised while the service starts already reach this
    // object.
    sdk->AddListener(*this);
    listening_ = true;
    const std::string& android = settings.androidID.empty() ? kDefaultAndroidId : settings.androidID;
    const std::string& ios = settings.iosID.empty() ? kDefaultIosId : settings.iosID;
    sdk->Initialize(settings.isAndroid ? android : ios, settings.isTestAd);
    if (settings.showBannerAd) {
        StartTask(DisplayBannerAdWhenReady());
    }
}

engine::Task AdsManager::DisplayBannerAdWhenReady() {
    while (!sdk->IsReady(settings.bannerAd)) {
        co_await engine::WaitSeconds(kReadyPollSeconds);
    }
    DisplayBannerAd();
}

void AdsManager::DisplayBannerAd() {
    sdk->SetBannerPosition(platform::BannerPosition::BottomCenter);
    sdk->ShowBanner(settings.bannerAd);
}

void AdsManager::DisplayVideoAdAfterSec(float seconds) {
    StartTask(DisplayVideoAdAfterSecCoroutine(seconds));
}

engine::Task AdsManager::DisplayVideoAdAfterSecCoroutine(float seconds) {
    if (seconds > 0) {
        co_await engine::WaitSeconds(seconds);
    } else {
        // Even with no delay a frame passes first, so the advert never shows inside the caller's
        // own call.
        co_await engine::NextFrame();
    }
    // One advert at a time: a second one waits until the first has closed.
    while (advertShowing_ || !sdk->IsReady(settings.videoAd)) {
        co_await engine::WaitSeconds(kReadyPollSeconds);
    }
    // Nothing suspends between the last check of the loop and setting the flag, so two waiting
    // tasks can't both get through.
    ResetCountsForShownAdvert();
    advertShowing_ = true;
    sdk->Show(settings.videoAd);
}

// Not queued like an interstitial: a request made while another advert shows is dropped.
void AdsManager::DisplayRewardedVideoAd() {
    if (advertShowing_) {
        log->Print("A rewarded advert was asked for while another advert shows; not shown");
        return;
    }
    ResetCountsForShownAdvert();
    // Set before Show, so a finish reported from within that call is not overwritten.
    advertShowing_ = true;
    sdk->Show(settings.rewardedVideoAd);
}

void AdsManager::ResetCountsForShownAdvert() {
    savedData->focusAdCount = -1;
    savedData->launchAdCount = 0;
    appManager->SaveData();
}

void AdsManager::OnAdsReady(const std::string&) {}
void AdsManager::OnAdsError(const std::string&) {}
void AdsManager::OnAdsStart(const std::string&) {}

void AdsManager::OnAdsFinish(const std::string& placementId, platform::AdShowResult result) {
    // Every show ends in a finish, also one that failed to start.
    if (placementId == settings.videoAd || placementId == settings.rewardedVideoAd) {
        advertShowing_ = false;
    }
    if (placementId != settings.rewardedVideoAd) {
        return;  // a finished interstitial has no effect
    }
    switch (result) {
        case platform::AdShowResult::Failed:
            log->Warn(kRewardedFailedWarning);  // a warning, written whatever the debug switch
            break;
        case platform::AdShowResult::Skipped:
            break;
        case platform::AdShowResult::Finished:
            appManager->GiveNotificationCredit();
            break;
    }
}

}  // namespace kf
