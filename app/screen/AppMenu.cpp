/*
 * Passes menu entries, rating panel requests and key presses on to the parts given by Wire,
 * keeping no state beyond those pointers and a copy of the settings. Wire must run before Awake,
 * which asserts the pointers, because the handlers use them unchecked. The links share one private
 * helper that adds the opener and the log. Administrator mode lives in the code list controller,
 * so the menu and the rows read the same value.
 */
#include "AppMenu.h"

#include <cassert>

#include "app/ads/AdvertView.h"
#include "app/dialogs/CodeDialogBox.h"
#include "app/screen/AlertCredits.h"
#include "app/screen/AlertDialogs.h"
#include "app/screen/CodeListController.h"
#include "app/screen/SaveKeeper.h"
#include "app/ui/FeedbackManager.h"
#include "app/ui/OpenAddress.h"
#include "app/ui/SlideMenu.h"
#include "app/ui/ToggleButtonText.h"
#include "engine/core/Application.h"
#include "engine/core/GameObject.h"
#include "engine/core/Input.h"

namespace kf {

// The fixed subject text is already percent-encoded, while both arguments are appended unchanged,
// so they must be fit for a URL as they come. Version 1.2 makes the address end in "Build:%201.2".
std::string AppMenu::SupportMailAddress(std::string_view contactEmail, std::string_view version) {
    std::string address = "mailto:";
    address += contactEmail;
    address += "?Subject=Keyfinch:%20BL3%20(Free)%20-%20Build:%20";
    address += version;
    return address;
}

void AppMenu::Wire(const AppManagerSettings& settings, Parts parts) {
    settings_ = settings;
    parts_ = parts;
}

void AppMenu::Awake() {
    // The advert view is left out of this check on purpose of its use below: it may be null, and
    // the back key tests for that.
    assert(parts_.application != nullptr && parts_.urlOpener != nullptr && parts_.log != nullptr &&
           parts_.saves != nullptr && parts_.dialogs != nullptr && parts_.list != nullptr &&
           parts_.credits != nullptr && parts_.feedback != nullptr && parts_.slideMenu != nullptr &&
           parts_.menuButtonText != nullptr && parts_.codeDialog != nullptr &&
           "the scene builder wires the menu");
}

void AppMenu::Update() {
    if (Service<engine::Input>().BackWentDown()) {
        BackButtonPressed();
    }
    if (Service<engine::Input>().KeyWentDown(engine::Key::Q)) {
        Quit();  // Ctrl+Q in the window, as the menu's QUIT
    }
}

// One press closes at most one thing, since each branch returns. With the menu open over the code
// dialog, the first press hides the menu and the second the dialog.
void AppMenu::BackButtonPressed() {
    // The first open thing closes: a full-screen advert (as its Close button does), the menu,
    // then the dialogs.
    auto open = [](const engine::GameObject* root) { return root != nullptr && root->ActiveInHierarchy(); };
    CodeDialogBox& dialog = *parts_.codeDialog;
    if (parts_.advertView != nullptr && parts_.advertView->Showing()) {
        parts_.advertView->Close();
        return;
    }
    if (parts_.slideMenu->shown) {
        parts_.slideMenu->Hide();
        return;
    }
    if (open(dialog.codeDialogToggle)) {
        dialog.HideCodeDialog();
        return;
    }
    if (open(dialog.adminDialogToggle)) {
        dialog.HideAdminDialog();
        return;
    }
    if (open(dialog.adminNotificationDialogToggle)) {
        dialog.HideAdminNotificationDialog();
        return;
    }
    // An open alert swallows the press, so the app can't be left past a question that waits for an
    // answer.
    if (!parts_.dialogs->AnyAlertOpen()) {
        Quit();
    }
    // An open alert dialog is closed only by its own buttons.
}

void AppMenu::OpenAddress(const std::string& address) {
    // The kf:: prefix is needed: inside the class the plain name finds the one-argument member and
    // hides the free function.
    kf::OpenAddress(*parts_.urlOpener, *parts_.log, address);
}

void AppMenu::OpenRedeemSite() {
    OpenAddress(settings_.redemptionUrl);
}
void AppMenu::OpenPaidPlayStore() {
    OpenAddress(settings_.paidPlayStoreUrl);
}
void AppMenu::OpenFreePlayStore() {
    OpenAddress(settings_.freePlayStoreUrl);
}
void AppMenu::ShowUserGuide() {
    OpenAddress(settings_.userGuideUrl);
}
void AppMenu::SendEmail() {
    OpenAddress(SupportMailAddress(settings_.contactEmail, parts_.application->version));
}

void AppMenu::ShowRatingDialog() {
    parts_.feedback->ShowRatingDialog();
}

void AppMenu::Quit() {
    parts_.application->Quit();
}

void AppMenu::ToggleNotifications() {
    parts_.credits->ToggleNotifications();
}

void AppMenu::OfferNotificationCredit() {
    parts_.credits->OfferNotificationCredit();
}

bool AppMenu::InAdminMode() const {
    return parts_.list->InAdminMode();
}

void AppMenu::SetAdminMode(bool on) {
    parts_.list->SetAdminMode(on);
}

// Without saved consent the list ignores this. The retry count is left as it stands, unlike a
// fetch from the band or a pull.
void AppMenu::Refresh() {
    parts_.list->Refresh();
}

void AppMenu::SlideMenuShown() {
    parts_.list->HideUserGuide();
}

void AppMenu::SlideMenuHidden() {
    // The guide can hold the list's place after the menu has gone, so the button's caption is
    // chosen from what is on screen now.
    parts_.menuButtonText->SetMenuState(parts_.list->GuideOnScreen() ? MenuButtonState::HIDE_USER_GUIDE
                                                                     : MenuButtonState::SHOW_MENU);
}

void AppMenu::SaveData() {
    parts_.saves->SaveData();
}

AlertPresenter& AppMenu::Alerts() {
    return *parts_.dialogs;
}

}  // namespace kf
