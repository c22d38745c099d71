/*
 * Builds the whole screen as a tree of objects under one canvas, adds a controller object that
 * carries the logic, and connects the two. BuildKeyfinchScene runs the steps: the components are
 * created first, then each helper builds a piece of the tree and leaves pointers to it in the
 * BuiltScreen, and WireControllerParts spreads those pointers at the end. Siblings created later
 * lie in front of earlier ones, so the order of the calls is also the stacking order. Some steps
 * find the work of earlier ones by object name, so names and order belong together.
 */
#include "KeyfinchScene.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "app/ads/AdsManager.h"
#include "app/ads/AdvertView.h"
#include "app/alerts/CheckPlayServices.h"
#include "app/alerts/ExpiryReminders.h"
#include "app/alerts/FirebaseManager.h"
#include "app/alerts/PushClientPump.h"
#include "app/dialogs/CodeDialogBox.h"
#include "app/dialogs/CodeDialogScene.h"
#include "app/dialogs/SendNotifications.h"
#include "app/model/Log.h"
#include "app/model/SceneSettings.h"
#include "app/screen/AlertCredits.h"
#include "app/screen/AlertDialogs.h"
#include "app/screen/AppEnvironment.h"
#include "app/screen/AppManager.h"
#include "app/screen/AppMenu.h"
#include "app/screen/ClickSound.h"
#include "app/screen/CodeListController.h"
#include "app/screen/CodeListScene.h"
#include "app/screen/ControllerWiring.h"
#include "app/screen/ListStatusBand.h"
#include "app/screen/PullToRefreshHint.h"
#include "app/screen/PushAlerts.h"
#include "app/screen/SaveKeeper.h"
#include "app/screen/StartUp.h"
#include "app/screen/ToggleSwitch.h"
#include "app/service/KeyfinchAPI.h"
#include "app/ui/AdminConfiguration.h"
#include "app/ui/Contact.h"
#include "app/ui/DecorScene.h"
#include "app/ui/DisplayAlert.h"
#include "app/ui/FeedbackScene.h"
#include "app/ui/Notice.h"
#include "app/ui/OpenHyperlinks.h"
#include "app/ui/ScreenParts.h"
#include "app/ui/SlideMenu.h"
#include "app/ui/SlideMenuScene.h"
#include "app/ui/UrlOpenerPump.h"
#include "engine/audio/AudioSource.h"
#include "engine/core/Application.h"
#include "engine/core/Canvas.h"
#include "engine/core/GameObject.h"
#include "engine/core/Scene.h"
#include "engine/core/Screen.h"
#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "engine/ui/Label.h"
#include "engine/ui/PointerDispatcher.h"
#include "engine/ui/ScrollView.h"
#include "platform/AndroidBridge.h"
#include "platform/UrlOpener.h"
#include "platform/ads/TestModeAds.h"
#include "platform/notify/DesktopNotifier.h"
#include "platform/push/PushClient.h"

namespace kf {
namespace {

using engine::GameObject;
using engine::HorizontalAlignment;
using engine::Vec2;
using engine::VerticalAlignment;

// Layout of the screen, in canvas units.
struct Metrics {
    // Header and alerts bar are stacked at the top, so the code area starts 210 + 164 = 374 units
    // below the canvas's upper edge.
    static constexpr float kHeaderHeight = 210;
    static constexpr float kAlertsBarHeight = 164;
    static constexpr float kSideMargin = 48;
    static constexpr float kMenuButtonWidth = 250;
    static constexpr float kMenuButtonHeight = 144;  // 48 dp, a finger's width
    static constexpr float kAlertsButtonWidth = 400;
    static constexpr float kAlertsButtonHeight = 144;
    static constexpr float kTitleFont = 66;
    static constexpr float kSubtitleFont = parts::kMinTextSize;
    static constexpr float kBarFont = 38;
    static constexpr float kButtonFont = 40;
    static constexpr float kBodyFont = 40;
    static constexpr float kGuideFont = 38;

    static constexpr float kDialogWidth = 960;
    static constexpr float kDialogPadding = 64;
    static constexpr float kDialogButtonsPadding = 40;
    static constexpr float kDialogTitleHeight = 170;
    static constexpr float kDialogTitleFont = 54;
    static constexpr float kDialogButtonsHeight = 210;
    static constexpr float kDialogButtonHeight = 144;
    static constexpr float kDialogOkWidth = 560;
    static constexpr float kDialogButtonGap = 24;
};

// Fixes the caption size and the corner radius for the buttons built here, so callers choose only
// the two colours.
parts::ButtonParts AddButton(GameObject& parent, std::string name, std::string caption,
                             const ScreenLookSettings& look, const Rgba& fill, const Rgba& captionColor) {
    return parts::AddButton(parent, std::move(name), std::move(caption), Metrics::kButtonFont,
                            look.cornerRadius, fill, captionColor);
}

void BuildHeader(GameObject& canvas, const SceneSettings& settings) {
    const ScreenLookSettings& look = settings.screen;
    GameObject& header = canvas.CreateChild("Header");
    parts::TopBand(header, Metrics::kHeaderHeight, 0);
    parts::AddImage(header, settings.appManager.themePrimary);

    GameObject& title = header.CreateChild("Title");
    // The insets are left, bottom, right and top. Of the header's 210 units the title takes those
    // from 26 to about 122 and the subtitle those from 126 to 180, so they do not overlap. The
    // right inset of 330 clears the menu button, whose left edge is 48 + 250 = 298 units from the
    // right.
    parts::Stretch(title, Metrics::kSideMargin, Metrics::kHeaderHeight * 0.42F,
                   Metrics::kMenuButtonWidth + 80, 26);
    parts::AddLabel(title, "Keyfinch", Metrics::kTitleFont, look.text, HorizontalAlignment::Left,
                    VerticalAlignment::Bottom)
        .SetFontStyle(engine::FontStyle::Bold);

    GameObject& subtitle = header.CreateChild("Subtitle");
    parts::Stretch(subtitle, Metrics::kSideMargin, 30, Metrics::kMenuButtonWidth + 80,
                   Metrics::kHeaderHeight * 0.6F);
    parts::AddLabel(subtitle, "Borderlands 3 SHiFT codes", Metrics::kSubtitleFont, look.accent,
                    HorizontalAlignment::Left, VerticalAlignment::Top);

    // The slide menu opens from here; until it exists the button only shows its caption.
    const std::string& caption =
        settings.toggleButtonText.showText.empty() ? std::string("MENU") : settings.toggleButtonText.showText;
    // BuildKeyfinchScene later looks this button up as "Header/MenuButton" and dereferences the
    // result, so neither its name nor the header's can change alone.
    parts::ButtonParts menu = AddButton(header, "MenuButton", caption, look, look.surface, look.text);
    parts::Place(*menu.object, {1, 0.5F}, {1, 0.5F}, {Metrics::kMenuButtonWidth, Metrics::kMenuButtonHeight},
                 {-Metrics::kSideMargin, 0});
}

// Leaves the status label and the button's caption empty and stores both in the map; the wiring
// hands them to the push alerts, which receive them as their status and button texts.
void BuildAlertsBar(GameObject& canvas, const SceneSettings& settings, AlertCredits& credits,
                    AppManager::ScreenMap& map) {
    constexpr float kAlertsCaptionWidth = 330;
    const ScreenLookSettings& look = settings.screen;
    GameObject& bar = canvas.CreateChild("AlertsBar");
    parts::TopBand(bar, Metrics::kAlertsBarHeight, Metrics::kHeaderHeight);
    parts::AddImage(bar, look.surface);

    GameObject& caption = bar.CreateChild("AlertsCaption");
    parts::Place(caption, {0, 0.5F}, {0, 0.5F}, {kAlertsCaptionWidth, Metrics::kAlertsBarHeight},
                 {Metrics::kSideMargin, 0});
    // One line at every window size: a narrow rendering shrinks the caption rather than wrapping it.
    auto& captionLabel = parts::AddLabel(caption, "New code alerts:", parts::kMinTextSize, look.mutedText);
    captionLabel.SetWrapping(engine::TextWrapping::NoWrap);
    captionLabel.SetAutoSize(engine::TextAutoSize::ShrinkToFit, parts::kMinTextSize);

    GameObject& status = bar.CreateChild("AlertsStatusText");
    // The status starts right of the caption, at 48 + 330 + 12 = 390 units, and ends at 540.
    parts::Place(status, {0, 0.5F}, {0, 0.5F}, {150, Metrics::kAlertsBarHeight},
                 {Metrics::kSideMargin + kAlertsCaptionWidth + 12, 0});
    auto& statusLabel = parts::AddLabel(status, "", Metrics::kBarFont, look.accent);
    statusLabel.SetFontStyle(engine::FontStyle::Bold);
    map.alertsStatusText = &statusLabel;

    // The alerts switch itself belongs to the push alerts; the caption follows the saved choice.
    parts::ButtonParts toggle = AddButton(bar, "ToggleAlertsButton", "", look, look.accent, look.accentText);
    parts::Place(*toggle.object, {1, 0.5F}, {1, 0.5F},
                 {Metrics::kAlertsButtonWidth, Metrics::kAlertsButtonHeight}, {-Metrics::kSideMargin, 0});
    toggle.caption->SetFontSize(parts::kMinTextSize);
    // The tap goes to the credits, which hold a pointer to the push alerts, and not to the push
    // alerts directly. The credits are not wired yet at this point; that is enough because the
    // handler only runs on a tap, after the build.
    toggle.button->onClick.AddListener([&credits] { credits.ToggleNotifications(); });
    map.toggleAlertsButtonText = toggle.caption;
}

// The text names buttons and switches by their captions, so a changed caption has to be changed
// here too.
constexpr const char* kUserGuideText =
    "<b>Using Keyfinch</b>\n\n"
    "Every SHiFT code appears in the list, live codes first and newest first, with its reward, "
    "platform, game and the time left before it expires.\n\n"
    "Tap a code to open it. COPY & REDEEM copies the code, opens the official SHiFT site, where you "
    "redeem it with your own SHiFT account, and marks the code as used; MARK AS USED only marks it. "
    "Used codes are greyed out and struck through.\n\n"
    "The SHOW USED and SHOW EXPIRED switches above the list show or hide those codes.\n\n"
    "Pull the list down and let go to fetch it again. Without a connection the last list stays on "
    "screen, and RETRY above it tries again.\n\n"
    "ENABLE ALERTS, beside \"New code alerts\", tells you about new codes as soon as they are found.";

// The saved counters under the guide, for whoever debugs the app.
void AddGuideCounters(GameObject& guideContent, const SceneSettings& settings, const SavedData& savedData) {
    // Has to equal the content height that BuildCodeArea sets, since the counters are placed below
    // it.
    constexpr float kGuideHeight = 1500;
    constexpr float kCountersHeight = 440;
    // Either the saved scene setting or a request made through the log turns the counters on.
    const bool debug = settings.appManager.debugLogs || Log::DebugRequested();
    // The panel's builder is called in both cases and told by the flag whether to debug. Only with
    // the flag does the content grow, from 1500 to 1940 units, so that the guide can be scrolled
    // down to the counters.
    AddDebugPanel(guideContent, kGuideHeight, settings, savedData, debug);
    if (debug) {
        guideContent.GetTransform().SetSizeDelta({0, kGuideHeight + kCountersHeight});
    }
}

// Fills one area with four layers, from back to front: the pull hint, the code list, the guide and
// the loading panel. The guide therefore covers the list when shown, and the loading panel covers
// both.
void BuildCodeArea(GameObject& canvas, const SceneSettings& settings, const SavedData& savedData,
                   CodeListController& list, AppManager::ScreenMap& map) {
    const ScreenLookSettings& look = settings.screen;
    // BuildList finds this object by the name "CodeArea" and dereferences it without a check.
    GameObject& area = canvas.CreateChild("CodeArea");
    // Ends above the advert banner, so the last row and the guide's last line can be scrolled into view.
    parts::Stretch(area, 0, parts::kBannerHeight, 0, Metrics::kHeaderHeight + Metrics::kAlertsBarHeight);

    // Behind the list: the line in the gap a pull opens above it.
    GameObject& hintLine = area.CreateChild("PullHint");
    parts::TopBand(hintLine, 1, 0, Metrics::kSideMargin);
    auto& hintLabel = parts::AddLabel(hintLine, "", parts::kMinTextSize, look.mutedText,
                                      HorizontalAlignment::Center, VerticalAlignment::Top);
    hintLabel.SetWrapping(engine::TextWrapping::NoWrap);

    parts::ScrollParts codes = parts::AddScrollView(area, "ShiftCodesScrollView", "ShiftCodesScrollContent");
    map.shiftCodesScrollContent = codes.content;
    // The hint component sits on the area but watches the list's scroll view, and writes into the
    // label that lies behind it.
    auto& pull = area.AddComponent<PullToRefreshHint>();
    pull.list = codes.view->GetComponent<engine::ScrollView>();
    pull.hint = &hintLabel;
    pull.distance = settings.appManager.pullToRefreshDistance;
    // Each release past the top is passed on with its distance and without a threshold here; what
    // a short pull does is up to the list's controller.
    codes.view->GetComponent<engine::ScrollView>()->onReleasedPastTop.AddListener(
        [&list](float distance) { list.ListReleasedPastTop(distance); });

    parts::ScrollParts guide = parts::AddScrollView(area, "UserGuideScrollView", "UserGuideContent");
    // The guide lies over the code list, so it brings its own background.
    parts::AddImage(*guide.view, settings.appManager.themeDark);
    GameObject& guideText = guide.content->CreateChild("UserGuideText");
    // The text takes 1400 units starting 60 below the top, so it ends at 1460, inside the
    // content's 1500.
    parts::TopBand(guideText, 1400, 60, Metrics::kSideMargin);
    parts::AddLabel(guideText, kUserGuideText, Metrics::kGuideFont, look.text, HorizontalAlignment::Left,
                    VerticalAlignment::Top);
    // Must come before AddGuideCounters, which replaces this size with a larger one in debug mode;
    // in the other order the counters would be cut off from scrolling.
    guide.content->GetTransform().SetSizeDelta({0, 1500});
    AddGuideCounters(*guide.content, settings, savedData);
    // The guide starts hidden, and so does the loading panel below; the pointers in the map let
    // the controller's parts show them later.
    guide.view->SetActive(false);
    map.userGuideScrollView = guide.view;

    GameObject& loading = area.CreateChild("LoadingPanel");
    parts::Stretch(loading);
    // The part-transparent fill leaves the list faintly visible while it loads.
    parts::AddImage(loading, parts::WithAlpha(settings.appManager.themeDark, 0.85F));
    AddLoadingDecor(loading, settings, Metrics::kBodyFont);
    loading.SetActive(false);
    map.loadingPanel = &loading;
    // The loading panel's own active flag serves as the sign that a fetch is running, so showing
    // the panel for some other purpose would also change what the hint is told.
    pull.fetching = [&loading] { return loading.ActiveSelf(); };
}

// The click of rows, placeholders and dialog buttons.
void SetUpClickSound(GameObject& controller, const AppEnvironment& environment, ClickSound& click) {
    // A missing or unreadable sound file does not stop the build: the reason is logged as a
    // warning and the click part is wired without a clip.
    auto clip = engine::AudioClip::LoadWav(environment.assetDir / "click.wav");
    if (!clip) {
        controller.GetScene().GetServices().Get<Log>().Warn(clip.error());
    }
    // The clip is moved out only on the branch where loading succeeded; the other branch passes an
    // empty optional, so the audio source is added either way.
    click.Wire(controller.AddComponent<engine::AudioSource>(),
               clip ? std::optional<engine::AudioClip>(std::move(clip).value()) : std::nullopt);
}

// The camera fitted to the portrait layout, and the mark on the support contact.
void BuildFinishingTouches(engine::Scene& scene, GameObject& canvas) {
    AddCameraFit(scene, engine::Screen::kDefaultWidth, engine::Screen::kDefaultHeight);
    // Needs the slide menu to be in place, hence the late call. If the path no longer matches the
    // menu's object names, the mark is left out without any message.
    if (GameObject* support = canvas.Find("SlideMenu/SlidePanel/EntriesView/Entries/SupportMailButton")) {
        support->AddComponent<Contact>();
    }
}

// The push client's pump, the stand-alone push listeners (started once there is consent), the
// expiry reminders and the advert manager, on the controller's object.
PushAndAdverts AddAlertsAndAdverts(GameObject& controller, const SceneSettings& settings, AdsHost& adsHost,
                                   const ShiftCodeList& shiftCodes) {
    // The components below keep plain addresses of these services. That holds because the app
    // declares its adapters before its scene, so the scene is destroyed first.
    engine::Services& services = controller.GetScene().GetServices();
    PushAndAdverts made;
    made.push = &services.Get<platform::PushClient>();
    made.notifier = &services.Get<platform::DesktopNotifier>();
    Log& log = services.Get<Log>();
    // The pump sits on the controller itself and not on the listeners' object, so it does not
    // depend on that object being active.
    controller.AddComponent<PushClientPump>().client = made.push;

    made.pushListeners = &controller.CreateChild("PushListeners");
    // Switched off before its components are added, so that they do not start with the rest of the
    // screen. The start-up part and the map both receive this object.
    made.pushListeners->SetActive(false);
    auto& check = made.pushListeners->AddComponent<CheckPlayServices>();
    check.client = made.push;
    check.log = &log;
    auto& listener = made.pushListeners->AddComponent<FirebaseManager>();
    listener.client = made.push;
    listener.log = &log;

    auto& reminders = controller.AddComponent<ExpiryReminders>();
    ExpiryReminders::Settings remind;
    remind.enabled = settings.expiryReminders.enabled;
    // Drops whatever lead times the settings type starts with, so that only the configured ones
    // count.
    remind.before.clear();
    for (const float hours : settings.expiryReminders.hoursBefore) {
        // Hours may be fractions and are rounded to the nearest minute: 1.5 becomes 90 minutes,
        // and 0.33 gives 19.8 and so 20.
        remind.before.push_back(std::chrono::minutes(std::lround(static_cast<double>(hours) * 60.0)));
    }
    // The clock is the environment's, the same one the code service client gets, so both agree on
    // the time. The file lies in the persistent-data folder, whose path the app sets before it
    // loads the scene.
    reminders.Wire(std::move(remind), shiftCodes, services.Get<SavedData>(),
                   services.Get<AppEnvironment>().utcNow, *made.notifier, log,
                   std::filesystem::path(services.Get<engine::Application>().persistentDataPath) /
                       "expiryReminders.json");

    auto& ads = controller.AddComponent<AdsManager>();
    ads.settings = settings.adsManager;
    // Despite the field's name this is the AdsHost interface; the builder passes the credits part
    // for it.
    ads.appManager = &adsHost;
    ads.savedData = &services.Get<SavedData>();
    // The app provides one object both as this interface and as TestModeAds, so the manager here
    // and the advert view work on the same adverts.
    ads.sdk = &services.Get<platform::AdsSdk>();
    ads.log = &log;
    made.ads = &ads;
    return made;
}

}  // namespace

// Returns a template whose function builds a complete, hidden dialog under a given parent each
// time it runs. The canvas and the notice are held by address and must outlive the template.
engine::Template MakeAlertTemplate(const SceneSettings& settings, GameObject& canvas,
                                   std::function<void()> clickSound, Notice* notice) {
    const ScreenLookSettings& look = settings.screen;
    const DisplayAlertSettings& alert = settings.displayAlert;
    const OpenHyperlinksSettings& links = settings.openHyperlinks;
    const AppManagerSettings& addresses = settings.appManager;
    // The four settings references are captured by value, which copies the structs themselves, so
    // the template does not depend on `settings` staying alive.
    return engine::Template(
        "AlertDialog",
        [look, alert, links, addresses, &canvas, clickSound, notice](GameObject& parent) -> GameObject& {
            GameObject& root = parent.CreateChild("AlertDialog");
            parts::Stretch(root);
            auto& dialog = root.AddComponent<DisplayAlert>();
            dialog.tweenDuration = alert.tweenDuration;
            dialog.canvas = &canvas;
            dialog.clickSound = clickSound;

            // What can be seen hangs under this child, so the dialog's component on the root stays
            // active while the child is switched off.
            GameObject& toggle = root.CreateChild("DialogToggle");
            parts::Stretch(toggle);
            dialog.dialogToggle = &toggle;

            // The backdrop is added before the panel so that it lies behind it.
            parts::AddBackdrop(toggle, look);
            GameObject& panel = parts::AddDialogPanel(toggle, look, {Metrics::kDialogWidth, 1280});
            dialog.dialogPanel = &panel;
            dialog.dialogPanelRect = &panel.GetTransform();
            parts::AddAccentBar(panel, look);

            GameObject& title = panel.CreateChild("Title");
            parts::TopBand(title, Metrics::kDialogTitleHeight, 40, Metrics::kDialogPadding);
            auto& titleLabel =
                parts::AddLabel(title, "", Metrics::kDialogTitleFont, look.text, HorizontalAlignment::Center);
            titleLabel.SetFontStyle(engine::FontStyle::Bold);
            // A long title shrinks from 54 down to 30 units to fit its band.
            titleLabel.SetAutoSize(engine::TextAutoSize::ShrinkToFit, 30);
            dialog.titleTMP = &titleLabel;

            // A text longer than the room between title and buttons scrolls; the dialog switches the
            // scroll view on only then.
            parts::ScrollParts bodyScroll = parts::AddScrollView(panel, "BodyView", "Body");
            // The body gets what title and buttons leave of the 1280 high panel: 210 units are
            // kept free below and 40 + 170 + 10 = 220 above, so it is 850 high, and 960 - 2 * 64 =
            // 832 wide.
            parts::Stretch(*bodyScroll.view, Metrics::kDialogPadding, Metrics::kDialogButtonsHeight,
                           Metrics::kDialogPadding, 40 + Metrics::kDialogTitleHeight + 10);
            auto* scroll = bodyScroll.view->GetComponent<engine::ScrollView>();
            // Reads the settings, changes one field and writes them back, so the rest stays as
            // AddScrollView made it. Clamped stops the text at its ends; it has no use for the
            // pull past the top that the code list reacts to.
            engine::ScrollSettings scrolling = scroll->Settings();
            scrolling.movement = engine::ScrollMovement::Clamped;
            scroll->SetSettings(scrolling);
            scroll->SetEnabled(false);
            dialog.bodyScrollView = scroll;
            GameObject& body = *bodyScroll.content;
            auto& bodyLabel = parts::AddLabel(body, "", Metrics::kBodyFont, look.mutedText,
                                              HorizontalAlignment::Left, VerticalAlignment::Top);
            bodyLabel.SetLineSpacing(1.15F);
            bodyLabel.SetRaycastTarget(engine::RaycastTarget::Catch);  // taps on links reach the opener
            // The opener sits on the label's own object and needs the label to catch taps, which
            // is switched on just above.
            auto& opener = body.AddComponent<OpenHyperlinks>();
            opener.tmp = &bodyLabel;
            opener.addresses = addresses;
            opener.debugHashCode = links.debugHashCode;
            opener.notice = notice;
            dialog.bodyTMP = &bodyLabel;

            GameObject& buttons = panel.CreateChild("Buttons");
            parts::Place(buttons, {0.5F, 0}, {0.5F, 0},
                         {Metrics::kDialogWidth, Metrics::kDialogButtonsHeight});

            // Half of what is left after the paddings and the gap: (960 - 2 * 40 - 24) / 2 = 428
            // units for each of the two buttons.
            const float halfWidth =
                (Metrics::kDialogWidth - 2 * Metrics::kDialogButtonsPadding - Metrics::kDialogButtonGap) / 2;
            // Centred and 560 wide, so it overlaps the yes and no buttons: a dialog can show
            // either this one or the pair, not all three.
            parts::ButtonParts ok = AddButton(buttons, "OkButton", "", look, look.accent, look.accentText);
            parts::Place(*ok.object, {0.5F, 0.5F}, {0.5F, 0.5F},
                         {Metrics::kDialogOkWidth, Metrics::kDialogButtonHeight});
            parts::ButtonParts yes = AddButton(buttons, "YesButton", "", look, look.accent, look.accentText);
            // Yes is held by its right edge 12 units left of the centre, and no by its left edge
            // 12 units right of it. That leaves the gap of 24 between them and 40 units free at
            // each side of the panel.
            parts::Place(*yes.object, {0.5F, 0.5F}, {1, 0.5F}, {halfWidth, Metrics::kDialogButtonHeight},
                         {-Metrics::kDialogButtonGap / 2, 0});
            parts::ButtonParts no =
                AddButton(buttons, "NoButton", "", look, parts::WithAlpha(look.text, 0.12F), look.text);
            parts::Place(*no.object, {0.5F, 0.5F}, {0, 0.5F}, {halfWidth, Metrics::kDialogButtonHeight},
                         {Metrics::kDialogButtonGap / 2, 0});

            dialog.okButton = ok.object;
            dialog.okButtonButton = ok.button;
            dialog.okButtonTMP = ok.caption;
            dialog.yesButton = yes.object;
            dialog.yesButtonButton = yes.button;
            dialog.yesButtonTMP = yes.caption;
            dialog.noButton = no.object;
            dialog.noButtonButton = no.button;
            dialog.noButtonTMP = no.caption;
            // The three buttons share this handler, which does not say which of them was pressed.
            // Holding the dialog by reference works because it sits on the root above the buttons.
            for (engine::Button* button : {ok.button, yes.button, no.button}) {
                button->onClick.AddListener([&dialog] { dialog.ButtonClicked(); });
            }

            // A new dialog is hidden in two ways, by a panel scaled to nothing and by the toggle
            // being off. Opening it has to undo both.
            panel.GetTransform().SetLocalScale({0, 0, 0});
            toggle.SetActive(false);
            return root;
        });
}

// The administrator's tools: the code editor's requests go to the code service client, and the
// push sender posts to the configured endpoint; a path there ("/push/send") lies under the code
// service's address.
void WireAdminTools(GameObject& controller, AppManager& appManager, KeyfinchAPI& api, CodeDialogBox& dialog,
                    const SceneSettings& settings, const AppConfig& config, AlertPresenter& alerts,
                    CodeListController& list) {
    // The owner is asked for this before WireControllerParts has wired it, which is why the client
    // is passed as an argument.
    dialog.codeChanges = &appManager.CodeChanges(api);

    auto& sender = controller.AddComponent<SendNotifications>();
    const SendNotificationsSettings& push = settings.sendNotifications;
    // The key comes from the run's configuration, while the texts, the endpoint and the retry
    // values come from the scene settings.
    sender.serverKey = config.pushServerKey;
    sender.serverEndpoint = push.serverEndpoint;
    if (sender.serverEndpoint.starts_with('/')) {
        std::string base = config.apiEndpoint;
        // Trailing slashes are removed so that joining does not double them: a base ending in
        // "/api//" and the path "/push/send" give "/api/push/send". An empty base ends the loop at
        // once. An endpoint that does not start with a slash is used as it stands.
        while (base.ends_with('/')) {
            base.pop_back();
        }
        sender.serverEndpoint = base + sender.serverEndpoint;
    }
    sender.title = push.title;
    sender.body = push.body;
    sender.maxRetrys = push.maxRetrys;
    sender.retryDelay = push.retryDelay;
    // Takes over the client's connection settings, so AddCodeServiceClient has to have filled them
    // before this.
    sender.httpSettings = api.httpSettings;
    sender.allowInsecureHttp = config.allowInsecureHttp;
    sender.alerts = &alerts;
    // The callback lets the sender have the list fetched again without knowing the list's
    // controller.
    sender.refresh = [&list] { list.Refresh(); };
    sender.log = &controller.GetScene().GetServices().Get<Log>();
    dialog.notificationAPI = &sender;
}

// Adds the client and sets it up from two sources: the run's configuration first, then the scene
// settings for the retries and timeouts.
KeyfinchAPI& AddCodeServiceClient(GameObject& controller, const AppEnvironment& environment,
                                  CodeServiceHost& host) {
    const SceneSettings& settings = environment.settings;
    engine::Services& services = controller.GetScene().GetServices();
    auto& api = controller.AddComponent<KeyfinchAPI>();
    api.ApplyConfig(environment.config);
    // The configured endpoint wins; the one in the scene settings is used only when the
    // configuration left it empty, so this check must follow ApplyConfig.
    if (api.codesEndpoint.empty()) {
        api.codesEndpoint = settings.keyfinchAPI.codesEndpoint;
    }
    api.maxRetrys = settings.keyfinchAPI.maxRetrys;
    api.retryDelay = settings.keyfinchAPI.retryDelay;
    // Seconds given as a fraction are kept to the millisecond: 2.5 becomes 2500.
    api.httpSettings.connectTimeout = std::chrono::milliseconds(
        std::lround(static_cast<double>(settings.keyfinchAPI.connectTimeoutSeconds) * 1000.0));
    // The stall time is held in whole seconds, unlike the two timeouts around it: 7.5 is rounded
    // to 8.
    api.httpSettings.stallTime = std::chrono::seconds(std::lround(settings.keyfinchAPI.stallTimeoutSeconds));
    api.httpSettings.exchangeTimeout = std::chrono::milliseconds(
        std::lround(static_cast<double>(settings.keyfinchAPI.exchangeTimeoutSeconds) * 1000.0));
    // Despite the field's name this is the CodeServiceHost interface, for which the builder passes
    // the list's controller.
    api.appManager = &host;
    api.savedData = &services.Get<SavedData>();
    api.log = &services.Get<Log>();
    api.utcNow = environment.utcNow;
    return api;
}

// The code list under its switches and freshness band, bound to the list's controller.
void BuildList(GameObject& canvas, const SceneSettings& settings, CodeListController& list,
               BuiltScreen& built) {
    // Relies on BuildCodeArea having run, since the area is looked up by name and dereferenced.
    CodeListParts parts = BuildCodeListParts(canvas, *canvas.FindChild("CodeArea"), settings);
    built.map.showUsed = &parts.showUsed;
    built.map.showExpired = &parts.showExpired;
    built.map.listStatusText = &parts.listStatus;
    built.statusBand = &parts.statusBand;
    // The templates only pass through `built`; the wiring moves them on into the list's
    // controller.
    built.templates = std::move(parts.templates);
    parts.statusBand.retryTap->onClick.AddListener([&list] { list.RetryFromBand(); });
    using Filter = SavedData::Filter;
    // The switches report on and off as separate events, so each listener passes the new state as
    // a constant and does not need to read the switch.
    parts.showUsed.onSwitchOn.AddListener([&list] { list.FilterSwitched(Filter::Used, true); });
    parts.showUsed.onSwitchOff.AddListener([&list] { list.FilterSwitched(Filter::Used, false); });
    parts.showExpired.onSwitchOn.AddListener([&list] { list.FilterSwitched(Filter::Expired, true); });
    parts.showExpired.onSwitchOff.AddListener([&list] { list.FilterSwitched(Filter::Expired, false); });
}

// Creates the components before the visible parts, because the handlers of those parts capture
// references to them. Expects the app to have provided the services beforehand.
AppManager& BuildKeyfinchScene(engine::Scene& scene) {
    engine::Services& services = scene.GetServices();
    // Get is used for services that must exist. Find gives null for the Android bridge when the
    // app was started without one.
    const HostServices host{services.Get<AppEnvironment>(),
                            services.Get<SavedData>(),
                            services.Get<Log>(),
                            services.Get<engine::Application>(),
                            services.Get<platform::UrlOpener>(),
                            services.Find<platform::AndroidBridge>()};
    const SceneSettings& settings = host.environment.settings;
    // While this scope lasts, the components added below are not awoken, so they can be created
    // first and wired at the end of the function.
    engine::Scene::BuildScope build(scene);

    GameObject& canvas = scene.CreateObject(scene_paths::kCanvas);
    canvas.AddComponent<engine::Canvas>();
    canvas.AddComponent<engine::PointerDispatcher>();  // first, so taps reach widgets before their Update

    GameObject& background = canvas.CreateChild("Background");
    parts::Stretch(background);
    // The image fills the whole canvas, so it must let taps pass through.
    parts::AddImage(background, settings.appManager.themeDark, 0, parts::Taps::PassThrough);

    // Built early so every part can report through it; it comes to the front each time it shows.
    Notice& notice = BuildNotice(canvas, settings.screen);

    GameObject& controller = scene.CreateObject("AppManager");
    ControllerParts c = AddControllerParts(controller);
    BuiltScreen built;
    built.map.canvas = &canvas;

    SetUpClickSound(controller, host.environment, c.click);
    // The capture binds to the click component itself. Capturing `c` by reference would leave the
    // dialogs with a dangling reference, because `c` is a local variable of this function.
    c.dialogs.Wire(MakeAlertTemplate(
                       settings, canvas, [&click = c.click] { click.Play(); }, &notice),
                   canvas);
    auto& openings = controller.AddComponent<UrlOpenerPump>();
    openings.opener = &host.urlOpener;
    openings.log = &host.log;
    openings.notice = &notice;

    // The credits act as the adverts' host, and the expiry reminders work on the codes of the
    // list's controller.
    built.pushAndAdverts = AddAlertsAndAdverts(controller, settings, c.credits, c.list.ShiftCodes());
    built.map.pushListeners = built.pushAndAdverts.pushListeners;
    built.map.adsManager = built.pushAndAdverts.ads;
    KeyfinchAPI& api = AddCodeServiceClient(controller, host.environment, c.list);
    built.map.api = &api;
    // The save keeper needs the client, so it is wired only once that exists; the parts that save
    // receive its address later.
    c.saves.Wire(host.savedData, host.application, api, c.dialogs, host.log);

    // The header comes before the slide menu, which is given the header's button, and the code
    // area before BuildList, which looks it up.
    BuildHeader(canvas, settings);
    BuildAlertsBar(canvas, settings, c.credits, built.map);
    BuildCodeArea(canvas, settings, host.savedData, c.list, built.map);
    BuildList(canvas, settings, c.list, built);

    // The menu slides over the list; the code dialog opens in front of both.
    SlideMenu& slideMenu =
        BuildSlideMenu(canvas, controller, *canvas.Find("Header/MenuButton"), Metrics::kHeaderHeight,
                       settings, c.menu, HasAdminConfiguration(host.environment.config));
    built.map.slideMenu = &slideMenu;
    built.map.toggleButtonText = slideMenu.toggleButtonText;
    // Built after the slide menu, so that it lies in front of it.
    CodeDialogBox& codeDialog = BuildCodeDialogBox(canvas, controller, settings, c.list, host.savedData);
    built.map.codeDialogBox = &codeDialog;
    WireAdminTools(controller, c.owner, api, codeDialog, settings, host.environment.config, c.dialogs,
                   c.list);
    // These three are set on the finished dialog, since its builder is not given them.
    codeDialog.ads = built.pushAndAdverts.ads;
    codeDialog.alerts = &c.dialogs;
    codeDialog.notice = &notice;
    built.map.feedbackManager = &BuildRatingPanel(
        canvas, controller, settings, FeedbackParts{&c.menu, &host.savedData, &host.log, &host.urlOpener});
    // Follows the slide menu because it looks up one of the menu's entries.
    BuildFinishingTouches(scene, canvas);
    // Adverts cover everything else on the screen.
    built.advert = &AdvertView::Build(canvas, controller, settings, services.Get<platform::TestModeAds>());

    // Has to stay the last step: it reads the map, the status band and the advert view, and
    // empties the templates in `built`.
    WireControllerParts(c, built, host);
    // The app keeps the address of this part as its controller until the next load builds a new
    // screen.
    return c.owner;
}

}  // namespace kf
