#pragma once
// An ads listener for tests that writes down every event as a line: "ready video",
// "error MESSAGE", "start video", "finish rewardedVideo finished".
#include <string>
#include <vector>

#include "platform/ads/AdsSdk.h"

namespace platform {

class RecordingAdsListener final : public AdsListener {
public:
    void OnAdsReady(const std::string& placementId) override { events_.push_back("ready " + placementId); }
    void OnAdsError(const std::string& message) override { events_.push_back("error " + message); }
    void OnAdsStart(const std::string& placementId) override { events_.push_back("start " + placementId); }
    void OnAdsFinish(const std::string& placementId, AdShowResult result) override {
        events_.push_back("finish " + placementId + " " + std::string(AdShowResultName(result)));
    }

    // The events since the last call.
    std::vector<std::string> Take() {
        auto taken = std::move(events_);
        events_.clear();
        return taken;
    }

private:
    std::vector<std::string> events_;
};

}  // namespace platform
