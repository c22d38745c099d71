/*
 * Simulates an advertising service from a clock and a queue of events. Initialize, Show and
 * TapClose change the state at once but only queue what listeners should hear; Poll adds a ready
 * event for each placement whose loading time has passed, then delivers the queue in order.
 * Initialize must succeed first, because Show and ShowBanner refuse until it has. A full-screen
 * placement then goes from loading to ready to shown, and closing it starts the loading again.
 */
#include "platform/ads/TestModeAds.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cmath>

namespace platform {

std::string_view AdShowResultName(AdShowResult result) {
    switch (result) {
        case AdShowResult::Failed:
            return "failed";
        case AdShowResult::Skipped:
            return "skipped";
        case AdShowResult::Finished:
            return "finished";
    }
    // Covers a value that matches no case above, so that every path returns a name.
    return "failed";
}

TestModeAds::TestModeAds(std::function<double()> now, TestModeAdsOptions options)
    : now_(std::move(now)), options_(std::move(options)) {}

void TestModeAds::AddListener(AdsListener& listener) {
    // A listener added twice would hear each event twice. Only the address is kept, so a listener
    // must be removed before it is destroyed.
    if (std::find(listeners_.begin(), listeners_.end(), &listener) == listeners_.end()) {
        listeners_.push_back(&listener);
    }
}

// When called during Poll this takes effect from the next Poll, since delivery works on a copy of
// the list; the listener must stay alive until the running Poll ends.
void TestModeAds::RemoveListener(AdsListener& listener) {
    listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), &listener), listeners_.end());
}

void TestModeAds::Initialize(const std::string& gameId, bool testMode) {
    // Once one call has succeeded, later ones are ignored, even with another game id. A failed
    // call leaves the flag unset, so it can be repeated with a good id.
    if (initialized_) {
        return;
    }
    // all_of is true for an empty range, hence the separate check: "1234" passes, "12a4" and "" do
    // not. The cast is needed because isdigit is undefined for negative char values.
    const bool digits = !gameId.empty() && std::all_of(gameId.begin(), gameId.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c)) != 0;
    });
    if (!digits) {
        events_.push_back(
            Event{EventKind::Error, "Initialization failed: invalid game id \"" + gameId + "\""});
        return;
    }
    initialized_ = true;
    gameId_ = gameId;
    testMode_ = testMode;
    for (const auto& [placementId, kind] : options_.placements) {
        Load(placementId);
    }
}

// Restarts the wait: with loadSeconds 1.0 and the clock at 10, the placement is ready from 11 on.
// Clearing announced_ lets Poll send a new ready event for it.
void TestModeAds::Load(const std::string& placementId) {
    readyAt_[placementId] = now_() + options_.loadSeconds;
    announced_[placementId] = false;
}

// Depends on the clock alone, so it can be true before Poll has sent the ready event.
bool TestModeAds::IsReady(const std::string& placementId) const {
    const auto it = readyAt_.find(placementId);
    return initialized_ && it != readyAt_.end() && now_() >= it->second;
}

void TestModeAds::Fail(const std::string& placementId, const std::string& message, bool finish) {
    events_.push_back(Event{EventKind::Error, message});
    if (finish) {
        events_.push_back(Event{EventKind::Finish, placementId, AdShowResult::Failed});
    }
}

// The order of the checks decides which error is reported. A failure asked for with FailNextShow
// is used up only by a show that passes all the earlier checks; otherwise it stays pending.
void TestModeAds::Show(const std::string& placementId) {
    const auto known = options_.placements.find(placementId);
    if (!initialized_) {
        return Fail(placementId, "Show failed: the advertising service is not initialized", true);
    }
    if (known == options_.placements.end() || known->second == PlacementKind::Banner) {
        return Fail(placementId, "Show failed: no full-screen placement \"" + placementId + "\"", true);
    }
    // The placement on screen still counts as ready, since it loads again only on closing, so this
    // check is what stops it from being shown twice.
    if (advertPlacement_) {
        return Fail(placementId, "Show failed: an advert is already showing", true);
    }
    if (!IsReady(placementId)) {
        return Fail(placementId, "Show failed: placement \"" + placementId + "\" is not ready", true);
    }
    if (failNextShow_) {
        failNextShow_ = false;
        Load(placementId);
        return Fail(placementId, "Show failed: the advert could not be played", true);
    }
    advertPlacement_ = placementId;
    advertShownAt_ = now_();
    events_.push_back(Event{EventKind::Start, placementId});
}

bool TestModeAds::TapClose() {
    if (!advertPlacement_) {
        return false;
    }
    // Copied because the reset below destroys the string that the event and the reload still need.
    const std::string placementId = *advertPlacement_;
    // With advertSeconds 5.0 and an advert shown at 10, closing at 15 gives Finished and closing
    // at 14 gives Skipped.
    const bool watched = now_() - advertShownAt_ >= options_.advertSeconds;
    advertPlacement_.reset();
    events_.push_back(
        Event{EventKind::Finish, placementId, watched ? AdShowResult::Finished : AdShowResult::Skipped});
    Load(placementId);
    return true;
}

void TestModeAds::SetBannerPosition(BannerPosition position) {
    bannerPosition_ = position;
}

void TestModeAds::ShowBanner(const std::string& placementId) {
    const auto known = options_.placements.find(placementId);
    // A call before Initialize gets the same error as an unknown placement. Banner failures queue
    // no finish event, and a banner already showing stays.
    if (!initialized_ || known == options_.placements.end() || known->second != PlacementKind::Banner) {
        events_.push_back(
            Event{EventKind::Error, "Banner failed: no banner placement \"" + placementId + "\""});
        return;
    }
    if (!IsReady(placementId)) {
        events_.push_back(
            Event{EventKind::Error, "Banner failed: placement \"" + placementId + "\" is not ready"});
        return;
    }
    bannerPlacement_ = placementId;
}

void TestModeAds::Poll() {
    // Ready events go behind those already queued, in the map's key order: the default placements,
    // all loaded together, are announced as "Banner", "rewardedVideo", "video".
    for (auto& [placementId, ready] : announced_) {
        if (!ready && IsReady(placementId)) {
            ready = true;
            events_.push_back(Event{EventKind::Ready, placementId});
        }
    }
    // Listeners may show or close adverts while being told: take this frame's events first.
    const auto events = std::move(events_);
    // A moved-from vector has no guaranteed content, so it is emptied explicitly. What listeners
    // trigger from here on is delivered by the next Poll.
    events_.clear();
    const auto listeners = listeners_;
    for (const auto& event : events) {
        for (auto* listener : listeners) {
            switch (event.kind) {
                case EventKind::Ready:
                    listener->OnAdsReady(event.text);
                    break;
                case EventKind::Error:
                    listener->OnAdsError(event.text);
                    break;
                case EventKind::Start:
                    listener->OnAdsStart(event.text);
                    break;
                case EventKind::Finish:
                    listener->OnAdsFinish(event.text, event.result);
                    break;
            }
        }
    }
}

std::optional<ScreenAdvert> TestModeAds::Advert() const {
    if (!advertPlacement_) {
        return std::nullopt;
    }
    ScreenAdvert advert;
    advert.placementId = *advertPlacement_;
    advert.kind = options_.placements.at(*advertPlacement_);
    advert.secondsLeft = std::max(0.0, options_.advertSeconds - (now_() - advertShownAt_));
    const bool rewarded = advert.kind == PlacementKind::Rewarded;
    advert.texts.push_back(testMode_ ? "Test Ad" : "Advert");
    advert.texts.push_back(rewarded ? "Rewarded video" : "Interstitial video");
    if (advert.secondsLeft > 0) {
        // Rounded up so that the count never reads 0 while closing would still be a skip: 4.2
        // seconds left shows as "5 s left".
        advert.texts.push_back(fmt::format("{} s left{}", static_cast<int>(std::ceil(advert.secondsLeft)),
                                           rewarded ? " for your reward" : ""));
    } else {
        advert.texts.push_back(rewarded ? "Reward earned" : "Thanks for watching");
    }
    advert.closeCaption = "Close";
    return advert;
}

std::optional<ScreenBanner> TestModeAds::Banner() const {
    if (!bannerPlacement_) {
        return std::nullopt;
    }
    return ScreenBanner{*bannerPlacement_, bannerPosition_, testMode_ ? "Test banner" : "Banner"};
}

}  // namespace platform
