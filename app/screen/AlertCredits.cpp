/*
 * Runs the alerts switch and the exchange of a rewarded advert for an alert credit. Below the
 * limit, OfferNotificationCredit shows an offer whose yes button remembers the dialog and asks the
 * advert manager for the video. GiveNotificationCredit, reached through the AdsHost interface,
 * counts and saves the credit, closes that offer and the slide menu, and announces the new total.
 * Wire must run before Awake, which asserts that each part is set.
 */
#include "AlertCredits.h"

#include <cassert>
#include <string>

#include "app/ads/AdsManager.h"
#include "app/alerts/AlertTexts.h"
#include "app/screen/AlertDialogs.h"
#include "app/screen/AppTexts.h"
#include "app/screen/PushAlerts.h"
#include "app/screen/SaveKeeper.h"
#include "app/ui/MenuHost.h"
#include "app/ui/SlideMenu.h"
#include "engine/core/GameObject.h"

namespace kf {
namespace {

// The handler works on the dialog it is given and captures nothing, so it does not depend on this
// component.
AlertButton Hides() {
    return {std::string(alert_texts::kNotNow), [](Alert& dialog) { dialog.Hide(); }};
}

}  // namespace

void AlertCredits::Wire(int maxAlertsAvailable, Parts parts) {
    maxAlertsAvailable_ = maxAlertsAvailable;
    parts_ = parts;
}

void AlertCredits::Awake() {
    assert(parts_.savedData != nullptr && parts_.saves != nullptr && parts_.dialogs != nullptr &&
           parts_.push != nullptr && parts_.ads != nullptr && parts_.slideMenu != nullptr &&
           parts_.menu != nullptr && "the scene builder wires the alert credits");
}

void AlertCredits::SaveData() {
    parts_.saves->SaveData();
}

void AlertCredits::ToggleNotifications() {
    if (parts_.push->Unavailable()) {
        // Switching would change nothing the user could notice: say why instead.
        const bool noBroker = parts_.push->Status() == platform::PushDependencyStatus::NotConfigured;
        parts_.dialogs->ShowMessage(
            std::string(alert_texts::kUnavailableTitle),
            std::string(noBroker ? alert_texts::kUnavailableNoBroker : alert_texts::kUnavailableNoLibrary));
        return;
    }
    // Saved with the next save; the subscription tasks follow from the next frame.
    parts_.savedData->wantsNotifications = !parts_.savedData->wantsNotifications;
}

void AlertCredits::OfferNotificationCredit() {
    // With a limit of 3, a user holding 0 to 2 credits gets the offer; one holding 3 is shown the
    // paid edition instead.
    if (parts_.savedData->notificationCredit < maxAlertsAvailable_) {
        parts_.dialogs->ShowAlert({.title = std::string(alert_texts::kOfferTitle),
                                   .body = std::string(alert_texts::kOfferBody),
                                   .ok = {std::string(alert_texts::kOfferYes),
                                          [this](Alert& offer) {
                                              // The handler receives the Alert interface, but the
                                              // reference needs the concrete component. If the
                                              // cast fails, no offer is remembered and the advert
                                              // is still requested.
                                              if (auto* shown = dynamic_cast<DisplayAlert*>(&offer)) {
                                                  creditOffer_ = engine::Ref<DisplayAlert>(*shown);
                                              }
                                              parts_.ads->DisplayRewardedVideoAd();
                                          }},
                                   .no = Hides(),
                                   .height = texts::kDialogHeight});
        return;
    }
    parts_.dialogs->ShowAlert(
        {.title = std::string(alert_texts::kLimitTitle),
         .body = std::string(alert_texts::kLimitBodyStart) + std::to_string(maxAlertsAvailable_) +
                 std::string(alert_texts::kLimitBodyEnd),
         .ok = {std::string(alert_texts::kLimitYes), [this](Alert&) { parts_.menu->OpenPaidPlayStore(); }},
         .no = Hides(),
         .height = texts::kDialogHeight});
}

void AlertCredits::GiveNotificationCredit() {
    SavedData::Count(parts_.savedData->notificationCredit);
    // The credit is saved here at once, unlike the alerts switch, which waits for the next save.
    SaveData();
    // The offer has done its job: after the award's OK the user is back at the list.
    if (creditOffer_ && !creditOffer_->GetGameObject().IsBeingDestroyed()) {
        creditOffer_->Hide();
    }
    // Cleared so that a later credit cannot act on this offer again.
    creditOffer_ = engine::Ref<DisplayAlert>();
    if (parts_.slideMenu->shown) {
        parts_.slideMenu->Hide();
    }
    // Read after the count, so the new credit is included. A total of 1 has its own wording; other
    // totals are placed between the two halves of the text.
    const int credits = parts_.savedData->notificationCredit;
    parts_.dialogs->ShowMessage(std::string(alert_texts::kAwardedTitle),
                                credits == 1
                                    ? std::string(alert_texts::kAwardedOneBody)
                                    : std::string(alert_texts::kAwardedBodyStart) + std::to_string(credits) +
                                          std::string(alert_texts::kAwardedBodyEnd));
}

}  // namespace kf
