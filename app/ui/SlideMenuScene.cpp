/*
 * Builds the menu's object tree once and leaves behind a SlideMenu component that points to its
 * parts. BuildSlideMenu creates that component first, because the tap handlers capture it by
 * reference, then adds the clipped area, the panel, the scrolling entries and the pieces pinned to
 * the panel's lower edge. The entries come from a fixed table and their taps go straight to the
 * MenuHost, while the administrator button and the menu button go through SlideMenu. The handlers
 * keep references, so the SlideMenu and the MenuHost must outlive the buttons.
 */
#include "SlideMenuScene.h"

#include <string>
#include <vector>

#include "app/model/SceneSettings.h"
#include "app/ui/MenuHost.h"
#include "app/ui/ScreenParts.h"
#include "app/ui/SlideMenu.h"
#include "app/ui/ToggleButtonText.h"
#include "engine/core/GameObject.h"
#include "engine/ui/Button.h"
#include "engine/ui/Label.h"
#include "engine/ui/RectMask.h"
#include "engine/ui/ScrollView.h"

namespace kf {
namespace {

using engine::GameObject;
using engine::HorizontalAlignment;

// Layout of the panel, in canvas units. The entries scroll above the advert banner's strip, the
// handle and, in an administrator's installation, the administrator button.
struct Metrics {
    static constexpr float kTopPadding = 12;
    static constexpr float kSideMargin = 48;
    static constexpr float kHeadingHeight = 58;
    static constexpr float kHeadingFont = parts::kMinTextSize;
    static constexpr float kRowHeight = parts::kMinTapSize;
    static constexpr float kRowGap = 8;
    static constexpr float kRowFont = 40;
    static constexpr float kBottomPadding = 16;
    static constexpr float kHandleWidth = 140;
    static constexpr float kHandleHeight = 10;
    // The offsets from the panel's lower edge build on this one. Above the banner's height, the
    // handle spans 22 to 32, the entries end at 42 when there is no administrator button, and that
    // button starts at 52. Changing this value moves them all together.
    static constexpr float kHandleBottom = parts::kBannerHeight + 22;
    static constexpr float kAdminButtonHeight = parts::kMinTapSize;
    static constexpr float kAdminBottom = kHandleBottom + kHandleHeight + 20;
    static constexpr float kAdminGap = 20;
    static constexpr float kEntriesBottom = kHandleBottom + kHandleHeight + 10;
    static constexpr float kEdgeHeight = 6;
};

// Whether an entry is on the menu now or only keeps its place for a feature still to come.
enum class Presence { Shown, Reserved };

// One row of the menu. The name becomes the row object's name in the scene, and the action is a
// member of MenuHost, bound to a host object only when the row is built.
struct Entry {
    const char* name;
    const char* caption;  // empty for a reserved place
    void (MenuHost::*action)();
    Presence presence;
};

struct Section {
    const char* heading;
    std::vector<Entry> entries;
};

// The menu, top to bottom. A section whose entries are all reserved shows no heading.
std::vector<Section> MenuSections() {
    // The order here is the order on screen. The names AlertsSwitchSlot, AlertCreditSlot and
    // RateAppButton also end paths in slide_menu_paths, so renaming one here means changing its
    // path too.
    return {
        {"CODES",
         {{"UserGuideButton", "USER GUIDE", &MenuHost::ShowUserGuide, Presence::Shown},
          {"RedeemSiteButton", "SHiFT REDEEM SITE", &MenuHost::OpenRedeemSite, Presence::Shown}}},
        {"ALERTS",
         {{"AlertsSwitchSlot", "ALERTS ON / OFF", &MenuHost::ToggleNotifications, Presence::Shown},
          {"AlertCreditSlot", "GET A FREE ALERT", &MenuHost::OfferNotificationCredit, Presence::Shown}}},
        {"KEYFINCH",
         {{"FreeStoreButton", "STORE PAGE", &MenuHost::OpenFreePlayStore, Presence::Shown},
          {"PaidStoreButton", "GO AD-FREE", &MenuHost::OpenPaidPlayStore, Presence::Shown},
          {"RateAppButton", "RATE THE APP", &MenuHost::ShowRatingDialog, Presence::Shown}}},
        {"HELP",
         {{"SupportMailButton", "CONTACT SUPPORT", &MenuHost::SendEmail, Presence::Shown},
          {"QuitButton", "QUIT", &MenuHost::Quit, Presence::Shown}}},
    };
}

// A section with no entries gives false as well, so it gets no heading either.
bool AnyShown(const Section& section) {
    for (const Entry& entry : section.entries) {
        if (entry.presence == Presence::Shown) {
            return true;
        }
    }
    return false;
}

// The entries in a scroll view over the panel down to `bottom` units above its lower edge.
engine::ScrollView& BuildEntries(GameObject& panel, float bottom, const SceneSettings& settings,
                                 MenuHost& host) {
    const ScreenLookSettings& look = settings.screen;
    parts::ScrollParts scroll = parts::AddScrollView(panel, "EntriesView", "Entries");
    parts::Stretch(*scroll.view, 0, bottom, 0, 0);
    auto* view = scroll.view->GetComponent<engine::ScrollView>();
    // The settings are read, changed in one field and written back, which keeps the scroll view's
    // other settings. Clamped movement stops the list at its ends.
    engine::ScrollSettings scrolling = view->Settings();
    scrolling.movement = engine::ScrollMovement::Clamped;
    view->SetSettings(scrolling);
    GameObject& entries = *scroll.content;
    float top = Metrics::kTopPadding;
    for (const Section& section : MenuSections()) {
        const bool visible = AnyShown(section);
        if (visible) {
            GameObject& heading = entries.CreateChild(std::string(section.heading) + "Heading");
            parts::TopBand(heading, Metrics::kHeadingHeight, top, Metrics::kSideMargin + 8);
            parts::AddLabel(heading, section.heading, Metrics::kHeadingFont, look.mutedText,
                            HorizontalAlignment::Left, engine::VerticalAlignment::Bottom)
                .SetFontStyle(engine::FontStyle::Bold);
            top += Metrics::kHeadingHeight;
        }
        for (const Entry& entry : section.entries) {
            if (entry.presence == Presence::Reserved) {
                // A reserved place becomes an inactive object that can still be found under its
                // name. It is put at the current top without advancing it, so the next shown entry
                // takes the same position and no gap appears.
                GameObject& slot = entries.CreateChild(entry.name);
                parts::TopBand(slot, Metrics::kRowHeight, top, Metrics::kSideMargin);
                slot.SetActive(false);
                continue;
            }
            parts::ButtonParts row = parts::AddButton(entries, entry.name, entry.caption, Metrics::kRowFont,
                                                      look.cornerRadius, look.surface, look.text);
            parts::TopBand(*row.object, Metrics::kRowHeight, top, Metrics::kSideMargin);
            // The member pointer is copied because the table is a temporary that is gone once the
            // loop ends, long before a tap. The host is held by reference.
            row.button->onClick.AddListener([&host, action = entry.action] { (host.*action)(); });
            top += Metrics::kRowHeight + Metrics::kRowGap;
        }
    }
    // The content must be as tall as its rows for the scroll range to fit. The last row's gap is
    // taken off again before the bottom padding is added: four headings and nine rows give 12 +
    // 232 + 9 row heights + 72, then less 8 and plus 16, so 324 plus nine row heights.
    entries.GetTransform().SetSizeDelta({0, top - Metrics::kRowGap + Metrics::kBottomPadding});
    return *view;
}

// Sets the first caption directly from the settings copied just before, so the button has its text
// ahead of any SetMenuState call. Without a "Caption" child buttonText stays null and SetMenuState
// does nothing; without a Button no tap is wired.
void WireMenuButton(GameObject& menuButton, SlideMenu& menu, const SceneSettings& settings) {
    auto& caption = menuButton.AddComponent<ToggleButtonText>();
    caption.settings = settings.toggleButtonText;
    if (GameObject* text = menuButton.FindChild("Caption")) {
        caption.buttonText = text->GetComponent<engine::Label>();
    }
    if (caption.buttonText != nullptr) {
        caption.buttonText->SetText(caption.settings.showText);
    }
    if (auto* button = menuButton.GetComponent<engine::Button>()) {
        button->onClick.AddListener([&menu] { menu.Toggle(); });
    }
    menu.toggleButtonText = &caption;
}

}  // namespace

SlideMenu& BuildSlideMenu(GameObject& canvas, GameObject& host, GameObject& menuButton, float headerHeight,
                          const SceneSettings& settings, MenuHost& menuHost, bool adminAvailable) {
    const ScreenLookSettings& look = settings.screen;
    auto& menu = host.AddComponent<SlideMenu>();
    menu.settings = settings.slideMenu;
    menu.host = &menuHost;
    menu.adminAvailable = adminAvailable;

    GameObject& area = canvas.CreateChild("SlideMenu");
    parts::Stretch(area, 0, 0, 0, headerHeight);
    area.AddComponent<engine::RectMask>();  // the panel never covers the header while it slides
    menu.screenArea = &area;

    GameObject& panel = area.CreateChild("SlidePanel");
    parts::Stretch(panel);
    parts::AddImage(panel, settings.appManager.themePrimary);
    menu.slidePanel = &panel;

    // With the administrator button the list ends 20 units above that button's top edge; without
    // it, 10 units above the handle. The button object itself is built in both cases.
    const float entriesBottom = adminAvailable
                                    ? Metrics::kAdminBottom + Metrics::kAdminButtonHeight + Metrics::kAdminGap
                                    : Metrics::kEntriesBottom;
    menu.entries = &BuildEntries(panel, entriesBottom, settings, menuHost);

    parts::ButtonParts admin =
        parts::AddButton(panel, "AdminButton", std::string(kAdminModeCaption), Metrics::kRowFont,
                         look.cornerRadius, parts::WithAlpha(look.accent, 0.16F), look.accent);
    parts::Place(*admin.object, {0.5F, 0}, {0.5F, 0}, {0, Metrics::kAdminButtonHeight},
                 {0, Metrics::kAdminBottom});
    auto& adminRect = admin.object->GetTransform();
    // Anchoring to both sides makes the width relative to the panel, so the size has to be set
    // again: minus 96 leaves a margin of 48 on each side.
    adminRect.SetAnchors({0, 0}, {1, 0});
    adminRect.SetSizeDelta({-2 * Metrics::kSideMargin, Metrics::kAdminButtonHeight});
    admin.button->onClick.AddListener([&menu] { menu.AdminButtonPressed(); });
    menu.adminButton = admin.object;
    menu.adminButtonText = admin.caption;

    // The panel's lower edge, so the open menu reads as a sheet over the list.
    GameObject& edge = panel.CreateChild("Edge");
    // The width of 0 counts as an addition to the panel's width once the anchors span both sides,
    // so the strip runs the full width.
    parts::Place(edge, {0.5F, 0}, {0.5F, 0}, {0, Metrics::kEdgeHeight});
    edge.GetTransform().SetAnchors({0, 0}, {1, 0});
    parts::AddImage(edge, parts::WithAlpha(look.accent, 0.7F), 0, parts::Taps::PassThrough);

    GameObject& handle = panel.CreateChild("Handle");
    parts::Place(handle, {0.5F, 0}, {0.5F, 0}, {Metrics::kHandleWidth, Metrics::kHandleHeight},
                 {0, Metrics::kHandleBottom});
    parts::AddImage(handle, parts::WithAlpha(look.text, 0.25F), Metrics::kHandleHeight / 2,
                    parts::Taps::PassThrough);

    WireMenuButton(menuButton, menu, settings);
    return menu;
}

}  // namespace kf
