#pragma once
// An advertising service as the app uses it: initialise with a game id (and test mode), ask whether
// a placement is ready, show a full-screen placement, place and show the banner, and hear the
// ready, error, start and finish events. Everything on the main thread: events come out of Poll(),
// which the app calls once per frame.
#include <string>
#include <string_view>

namespace platform {

enum class AdShowResult { Failed, Skipped, Finished };

// "failed", "skipped", "finished".
std::string_view AdShowResultName(AdShowResult result);

enum class BannerPosition { BottomCenter, TopCenter };

class AdsListener {
public:
    virtual ~AdsListener() = default;
    virtual void OnAdsReady(const std::string& placementId) = 0;
    virtual void OnAdsError(const std::string& message) = 0;
    virtual void OnAdsStart(const std::string& placementId) = 0;
    virtual void OnAdsFinish(const std::string& placementId, AdShowResult result) = 0;
};

class AdsSdk {
public:
    virtual ~AdsSdk() = default;
    // The listener must outlive its registration (until RemoveListener or the SDK's end).
    virtual void AddListener(AdsListener& listener) = 0;
    virtual void RemoveListener(AdsListener& listener) = 0;
    virtual void Initialize(const std::string& gameId, bool testMode) = 0;
    virtual bool IsReady(const std::string& placementId) const = 0;
    virtual void Show(const std::string& placementId) = 0;
    virtual void SetBannerPosition(BannerPosition position) = 0;
    virtual void ShowBanner(const std::string& placementId) = 0;
    virtual void Poll() = 0;
};

}  // namespace platform
