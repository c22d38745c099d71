#pragma once
// The alerts switch and the free edition's alert credits: switching alerts on and off (or saying
// why they cannot work in this run), offering a credit for a rewarded advert (or, at the limit,
// the paid edition), and crediting one once the advert was watched. It is the advert manager's
// host. Built and wired by the scene builder. Main thread only.
#include "app/ads/AdsHost.h"
#include "app/model/SavedData.h"
#include "app/ui/DisplayAlert.h"
#include "engine/core/Component.h"
#include "engine/core/Ref.h"

namespace kf {

class AdsManager;
class AlertDialogs;
class MenuHost;
class PushAlerts;
class SaveKeeper;
class SlideMenu;

class AlertCredits final : public engine::Component, public AdsHost {
public:
    struct Parts {
        SavedData* savedData = nullptr;
        SaveKeeper* saves = nullptr;
        AlertDialogs* dialogs = nullptr;
        const PushAlerts* push = nullptr;
        AdsManager* ads = nullptr;
        SlideMenu* slideMenu = nullptr;
        MenuHost* menu = nullptr;  // opens the paid edition's store page
    };
    void Wire(int maxAlertsAvailable, Parts parts);

    void ToggleNotifications();
    void OfferNotificationCredit();

    // The advert manager's host.
    void SaveData() override;
    void GiveNotificationCredit() override;

protected:
    void Awake() override;

private:
    int maxAlertsAvailable_ = 0;
    Parts parts_;
    // The offer whose advert is playing; closed once the alert is credited.
    engine::Ref<DisplayAlert> creditOffer_;
};

}  // namespace kf
