#pragma once
// What the slide menu calls on the rest of the screen: its entries' actions, the administrator
// mode it switches, and the news that a slide has ended. The controller's menu part (AppMenu)
// implements it; the builder hands it to the menu. Main thread only.
namespace kf {

class MenuHost {
public:
    virtual ~MenuHost() = default;

    // The menu's entries.
    virtual void ShowUserGuide() = 0;
    virtual void OpenRedeemSite() = 0;
    virtual void OpenFreePlayStore() = 0;
    virtual void OpenPaidPlayStore() = 0;
    virtual void SendEmail() = 0;
    virtual void ShowRatingDialog() = 0;
    virtual void Quit() = 0;

    // The alerts switch, and the offer of an alert credit.
    virtual void ToggleNotifications() = 0;
    virtual void OfferNotificationCredit() = 0;

    // Administrator mode, held in memory by the host; a switch fetches the list for the new mode.
    virtual bool InAdminMode() const = 0;
    virtual void SetAdminMode(bool on) = 0;
    virtual void Refresh() = 0;

    // A slide has ended.
    virtual void SlideMenuShown() = 0;
    virtual void SlideMenuHidden() = 0;
};

}  // namespace kf
