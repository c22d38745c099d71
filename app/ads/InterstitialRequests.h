#pragma once
// What the code list's rows and the code dialog ask of the advert manager: how many row taps or
// marks make an interstitial due, and showing one. The advert manager implements it. Main thread
// only.

namespace kf {

class InterstitialRequests {
public:
    virtual ~InterstitialRequests() = default;
    // 0 or less: taps never trigger an advert.
    virtual int ClicksToTriggerAd() const = 0;
    // 0 or less: marks never trigger an advert.
    virtual int MarkClicksToTriggerAd() const = 0;
    // Starts the interstitial after `seconds`.
    virtual void DisplayVideoAdAfterSec(float seconds) = 0;
};

}  // namespace kf
