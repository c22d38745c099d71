#pragma once
// What the advert manager calls on the rest of the screen: saving the counters it resets, and
// crediting an alert once a rewarded advert was watched to the end. The controller's alert credits (AlertCredits)
// implement it; the builder hands it to the advert manager. Main thread only.

namespace kf {

class AdsHost {
public:
    virtual ~AdsHost() = default;
    virtual void SaveData() = 0;
    virtual void GiveNotificationCredit() = 0;
};

}  // namespace kf
