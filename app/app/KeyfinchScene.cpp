/*
 * Builds the app's screen in code: the canvas, the controller object with its components, and the
 * visible sections, storing the parts the controller needs in its public fields.
 * BuildKeyfinchScene reads the AppEnvironment service, which must be provided beforehand, and
 * calls the section builders in an order that matters, since later steps look up objects made by
 * earlier ones. Small helpers place rectangles and add images, labels and buttons. Alert dialogs
 * are not created during the build: MakeAlertTemplate returns a recipe that makes a fresh dialog
 * whenever it is instantiated.
 */
#include "KeyfinchScene.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <utility>

#include "app/app/AppEnvironment.h"
#include "app/app/AppManager.h"
#include "app/app/CodeListScene.h"
#include "app/dialogs/CodeDialogScene.h"
#include "app/ui/ScreenColor.h"
#include "app/model/SceneSettings.h"
#include "app/service/KeyfinchAPI.h"
#include "app/ui/DisplayAlert.h"
#include "app/ui/OpenHyperlinks.h"
#include "app/ui/SlideMenuScene.h"
#include "engine/core/Canvas.h"
#include "engine/core/GameObject.h"
#include "engine/core/Scene.h"
#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "engine/ui/Label.h"
#include "engine/ui/PointerDispatcher.h"
#include "engine/ui/RectMask.h"
#include "engine/ui/ScrollView.h"

namespace kf {
namespace {

using engine::GameObject;
using engine::HorizontalAlignment;
using engine::Vec2;
using engine::VerticalAlignment;

// Layout of the screen, in canvas units.
struct Metrics {
    // The header and the alerts bar are stacked, so the code area begins 210 + 130 = 340 units
    // below the canvas top.
    static constexpr float kHeaderHeight = 210;
    static constexpr float kAlertsBarHeight = 130;
    static constexpr float kSideMargin = 48;
    static constexpr float kMenuButtonWidth = 250;
    static constexpr float kMenuButtonHeight = 112;
    static constexpr float kAlertsButtonWidth = 360;
    static constexpr float kAlertsButtonHeight = 96;
    static constexpr float kTitleFont = 66;
    static constexpr float kSubtitleFont = 32;
    static constexpr float kBarFont = 38;
    static constexpr float kButtonFont = 40;
    static constexpr float kBodyFont = 40;
    static constexpr float kGuideFont = 38;

    static constexpr float kDialogWidth = 940;
    static constexpr float kDialogPadding = 64;
    // The title and button bands have fixed heights and the body takes the rest. In the panel's
    // initial height of 1280 that is 1280 - 220 - 210 = 850, where 220 is the title band with its
    // 40 above and 10 below.
    static constexpr float kDialogTitleHeight = 170;
    static constexpr float kDialogTitleFont = 54;
    static constexpr float kDialogButtonsHeight = 210;
    static constexpr float kDialogButtonHeight = 124;
    static constexpr float kDialogOkWidth = 560;
    static constexpr float kDialogButtonGap = 40;
};


// Edges at fixed distances from the parent's edges (left, bottom, right, top; positive inwards).
void Stretch(GameObject& object, float left = 0, float bottom = 0, float right = 0, float top = 0) {
    auto& rect = object.GetTransform();
    rect.SetAnchors({0, 0}, {1, 1});
    rect.SetOffsetMin({left, bottom});
    // Offsets point right and up, so the inward distances on these two sides are negated: a top of
    // 340 becomes an offset of -340.
    rect.SetOffsetMax({-right, -top});
}

// A band across the parent's full width, `height` high, its top `fromTop` below the parent's top.
void TopBand(GameObject& object, float height, float fromTop) {
    auto& rect = object.GetTransform();
    rect.SetAnchors({0, 1}, {1, 1});
    rect.SetPivot({0.5F, 1});
    // The anchors already span the parent's width, so 0 means no extra width; vertically they meet
    // at the top edge, so the second value is the real height.
    rect.SetSizeDelta({0, height});
    rect.SetAnchoredPosition({0, -fromTop});
}

// The same band, kept `inset` away from the parent's left and right edges.
void TopBand(GameObject& object, float height, float fromTop, float inset) {
    // Has to run first, because it resets the width and horizontal position and would wipe out the
    // insets set below. Those in turn keep the y parts, which preserves the band's height and
    // place.
    TopBand(object, height, fromTop);
    auto& rect = object.GetTransform();
    rect.SetOffsetMin({inset, rect.OffsetMin().y});
    rect.SetOffsetMax({-inset, rect.OffsetMax().y});
}

// A fixed-size box whose pivot sits at `anchor` of the parent, moved by `offset`.
void Place(GameObject& object, Vec2 anchor, Vec2 pivot, Vec2 size, Vec2 offset = {}) {
    auto& rect = object.GetTransform();
    rect.SetAnchors(anchor, anchor);
    rect.SetPivot(pivot);
    rect.SetSizeDelta(size);
    rect.SetAnchoredPosition(offset);
}

// Images catch taps by default, so a decorative one lying over a control has to be given Ignore.
engine::Image& AddImage(GameObject& object, const Rgba& color, float radius = 0,
                        engine::RaycastTarget raycast = engine::RaycastTarget::Catch) {
    auto& image = object.AddComponent<engine::Image>(ToEngineColor(color), radius);
    image.SetRaycastTarget(raycast);
    return image;
}

engine::Label& AddLabel(GameObject& object, std::string text, float size, const Rgba& color,
                        HorizontalAlignment horizontal = HorizontalAlignment::Left,
                        VerticalAlignment vertical = VerticalAlignment::Middle) {
    auto& label = object.AddComponent<engine::Label>(std::move(text), size);
    label.SetColor(ToEngineColor(color));
    label.SetAlignment(horizontal, vertical);
    return label;
}

// Plain pointers into the scene that own nothing; they hold only as long as the button object
// exists.
struct ButtonParts {
    GameObject* object = nullptr;
    engine::Button* button = nullptr;
    engine::Label* caption = nullptr;
};

// A rounded accent button with a centred caption.
ButtonParts AddButton(GameObject& parent, std::string name, std::string caption, const ScreenLookSettings& look,
                      const Rgba& fill, const Rgba& captionColor) {
    // Size and position are left to the caller, which follows up with Place on the returned
    // object.
    GameObject& object = parent.CreateChild(std::move(name));
    AddImage(object, fill, look.cornerRadius);
    auto& button = object.AddComponent<engine::Button>();
    GameObject& text = object.CreateChild("Caption");
    Stretch(text, 16, 0, 16, 0);
    auto& label = AddLabel(text, std::move(caption), Metrics::kButtonFont, captionColor, HorizontalAlignment::Center);
    label.SetFontStyle(engine::FontStyle::Bold);
    label.SetWrapping(engine::TextWrapping::NoWrap);
    // A long caption stays on one line and shrinks from 40 down to 24 instead of wrapping.
    label.SetAutoSize(engine::TextAutoSize::ShrinkToFit, 24);
    return {&object, &button, &label};
}

void BuildHeader(GameObject& canvas, const SceneSettings& settings) {
    const ScreenLookSettings& look = settings.screen;
    GameObject& header = canvas.CreateChild("Header");
    TopBand(header, Metrics::kHeaderHeight, 0);
    AddImage(header, settings.appManager.themePrimary);

    GameObject& title = header.CreateChild("Title");
    // The right inset of 250 + 80 = 330 clears the menu button, which reaches 48 + 250 = 298
    // inwards. The bottom inset, 210 * 0.42 = 88.2, ends the title just above the subtitle, whose
    // top lies 210 - 126 = 84 above the header's lower edge.
    Stretch(title, Metrics::kSideMargin, Metrics::kHeaderHeight * 0.42F, Metrics::kMenuButtonWidth + 80, 26);
    AddLabel(title, "Keyfinch", Metrics::kTitleFont, look.text, HorizontalAlignment::Left, VerticalAlignment::Bottom)
        .SetFontStyle(engine::FontStyle::Bold);

    GameObject& subtitle = header.CreateChild("Subtitle");
    Stretch(subtitle, Metrics::kSideMargin, 30, Metrics::kMenuButtonWidth + 80, Metrics::kHeaderHeight * 0.6F);
    AddLabel(subtitle, "Borderlands 3 SHiFT codes", Metrics::kSubtitleFont, look.accent, HorizontalAlignment::Left,
             VerticalAlignment::Top);

    // The slide menu opens from here; until it exists the button only shows its caption.
    const std::string& caption = settings.toggleButtonText.showText.empty() ? std::string("MENU")
                                                                            : settings.toggleButtonText.showText;
    // The caption above is a temporary string whichever branch is taken, and binding it to the
    // reference keeps it alive until the function returns. The object names matter too:
    // BuildKeyfinchScene finds this button again by the path Header/MenuButton.
    ButtonParts menu = AddButton(header, "MenuButton", caption, look, look.surface, look.text);
    Place(*menu.object, {1, 0.5F}, {1, 0.5F}, {Metrics::kMenuButtonWidth, Metrics::kMenuButtonHeight},
          {-Metrics::kSideMargin, 0});
}

void BuildAlertsBar(GameObject& canvas, const SceneSettings& settings, AppManager& appManager) {
    const ScreenLookSettings& look = settings.screen;
    GameObject& bar = canvas.CreateChild("AlertsBar");
    TopBand(bar, Metrics::kAlertsBarHeight, Metrics::kHeaderHeight);
    AddImage(bar, look.surface);

    GameObject& caption = bar.CreateChild("AlertsCaption");
    Place(caption, {0, 0.5F}, {0, 0.5F}, {250, Metrics::kAlertsBarHeight}, {Metrics::kSideMargin, 0});
    AddLabel(caption, "New code alerts:", Metrics::kBarFont * 0.8F, look.mutedText);

    GameObject& status = bar.CreateChild("AlertsStatusText");
    // Starts at 48 + 270 = 318, which is 20 past the end of the caption at 48 + 250 = 298.
    Place(status, {0, 0.5F}, {0, 0.5F}, {200, Metrics::kAlertsBarHeight}, {Metrics::kSideMargin + 270, 0});
    // Empty at first; the controller gets the label through alertsStatusText and can fill it in
    // later.
    auto& statusLabel = AddLabel(status, "", Metrics::kBarFont, look.accent);
    statusLabel.SetFontStyle(engine::FontStyle::Bold);
    appManager.alertsStatusText = &statusLabel;

    // The alerts switch itself belongs to the push alerts; the caption follows the saved choice.
    ButtonParts toggle = AddButton(bar, "ToggleAlertsButton", "", look, look.accent, look.accentText);
    Place(*toggle.object, {1, 0.5F}, {1, 0.5F}, {Metrics::kAlertsButtonWidth, Metrics::kAlertsButtonHeight},
          {-Metrics::kSideMargin, 0});
    toggle.caption->SetFontSize(Metrics::kButtonFont * 0.8F);
    appManager.toggleAlertsButtonText = toggle.caption;
}

// The mask sits on the view, so content scrolled beyond the view's bounds is clipped. Callers
// fetch the content again with FindChild, so the name they pass here and the one they look up must
// match.
GameObject& BuildScrollView(GameObject& parent, std::string name, std::string contentName) {
    GameObject& view = parent.CreateChild(std::move(name));
    Stretch(view);
    view.AddComponent<engine::RectMask>();
    auto& scroll = view.AddComponent<engine::ScrollView>();
    GameObject& content = view.CreateChild(std::move(contentName));
    // No height yet. The band's top anchors and top pivot are what CodeListView requires of its
    // content, and they make it grow downwards once a height is set.
    TopBand(content, 0, 0);
    scroll.SetContent(&content.GetTransform());
    return view;
}

constexpr const char* kUserGuideText =
    "<b>Using Keyfinch</b>\n\n"
    "Every live SHiFT code appears in the list, newest first, with its reward, platform and the time "
    "left before it expires.\n\n"
    "Tap a code to copy it and open the official SHiFT site, where you redeem it with your own SHiFT "
    "account. Mark a code as used to grey it out; the switches in the menu hide used and expired "
    "codes.\n\n"
    "Turn on alerts to hear about new codes as soon as they are found.";

void BuildCodeArea(GameObject& canvas, const SceneSettings& settings, AppManager& appManager) {
    const ScreenLookSettings& look = settings.screen;
    GameObject& area = canvas.CreateChild("CodeArea");
    // BuildCodeListParts later lowers this top edge to make room for the filter bar. The list,
    // guide and loading panel are stretched over the area, so they follow without being touched.
    Stretch(area, 0, 0, 0, Metrics::kHeaderHeight + Metrics::kAlertsBarHeight);

    GameObject& codes = BuildScrollView(area, "ShiftCodesScrollView", "ShiftCodesScrollContent");
    appManager.shiftCodesScrollContent = codes.FindChild("ShiftCodesScrollContent");

    GameObject& guide = BuildScrollView(area, "UserGuideScrollView", "UserGuideContent");
    // The guide covers the same space as the code list, so it brings its own background, which
    // also keeps taps from reaching the rows behind it.
    AddImage(guide, settings.appManager.themeDark);
    GameObject& guideText = guide.FindChild("UserGuideContent")->CreateChild("UserGuideText");
    TopBand(guideText, 1400, 60, Metrics::kSideMargin);
    AddLabel(guideText, kUserGuideText, Metrics::kGuideFont, look.text, HorizontalAlignment::Left,
             VerticalAlignment::Top);
    // 60 above the text, 1400 of text and 40 below it make 1500. The heights are fixed by hand and
    // do not follow the text, so a longer guide needs both numbers raised.
    guide.FindChild("UserGuideContent")->GetTransform().SetSizeDelta({0, 1500});
    guide.SetActive(false);
    appManager.userGuideScrollView = &guide;

    // Created last in the area so that it lies in front of the list and the guide. Its image
    // catches taps, which blocks both while the panel is active.
    GameObject& loading = area.CreateChild("LoadingPanel");
    Stretch(loading);
    // A copy, so the lower alpha does not leak into the shared theme colour.
    Rgba veil = settings.appManager.themeDark;
    veil.a = 0.85F;
    AddImage(loading, veil);
    GameObject& loadingText = loading.CreateChild("LoadingText");
    Stretch(loadingText);
    const std::string& text =
        settings.loadingScreen.startText.empty() ? std::string("Loading") : settings.loadingScreen.startText;
    AddLabel(loadingText, text + "...", Metrics::kBodyFont, look.mutedText, HorizontalAlignment::Center);
    loading.SetActive(false);
    appManager.loadingPanel = &loading;
}

}  // namespace

engine::Template MakeAlertTemplate(const ScreenLookSettings& look, const DisplayAlertSettings& alert,
                                   const OpenHyperlinksSettings& links) {
    // The settings are captured by value because the recipe is kept and run later, after the
    // function that passed them in has returned.
    return engine::Template("AlertDialog", [look, alert, links](GameObject& parent) -> GameObject& {
        GameObject& root = parent.CreateChild("AlertDialog");
        Stretch(root);
        // The component sits on the root, which stays active, while showing and hiding works on
        // the DialogToggle child. Were it on that child, it would be switched off together with
        // the dialog.
        auto& dialog = root.AddComponent<DisplayAlert>();
        dialog.tweenDuration = alert.tweenDuration;

        GameObject& toggle = root.CreateChild("DialogToggle");
        Stretch(toggle);
        dialog.dialogToggle = &toggle;

        GameObject& backdrop = toggle.CreateChild("Backdrop");
        Stretch(backdrop);
        AddImage(backdrop, look.backdrop);  // catches every tap behind the dialog

        GameObject& panel = toggle.CreateChild("Panel");
        // The title hangs from the panel's top, the buttons stand on its bottom and the body is
        // stretched between them, so a change of the panel's height only affects the body.
        Place(panel, {0.5F, 0.5F}, {0.5F, 0.5F}, {Metrics::kDialogWidth, 1280});
        AddImage(panel, look.surface, look.cornerRadius * 1.4F);
        dialog.dialogPanel = &panel;
        dialog.dialogPanelRect = &panel.GetTransform();

        GameObject& accentBar = panel.CreateChild("AccentBar");
        Place(accentBar, {0.5F, 1}, {0.5F, 1}, {160, 10}, {0, -30});
        AddImage(accentBar, look.accent, 5, engine::RaycastTarget::Ignore);

        GameObject& title = panel.CreateChild("Title");
        TopBand(title, Metrics::kDialogTitleHeight, 40, Metrics::kDialogPadding);
        auto& titleLabel =
            AddLabel(title, "", Metrics::kDialogTitleFont, look.text, HorizontalAlignment::Center);
        titleLabel.SetFontStyle(engine::FontStyle::Bold);
        titleLabel.SetAutoSize(engine::TextAutoSize::ShrinkToFit, 30);
        dialog.titleTMP = &titleLabel;

        GameObject& body = panel.CreateChild("Body");
        Stretch(body, Metrics::kDialogPadding, Metrics::kDialogButtonsHeight, Metrics::kDialogPadding,
                40 + Metrics::kDialogTitleHeight + 10);
        auto& bodyLabel =
            AddLabel(body, "", Metrics::kBodyFont, look.mutedText, HorizontalAlignment::Left, VerticalAlignment::Top);
        bodyLabel.SetLineSpacing(1.15F);
        bodyLabel.SetAutoSize(engine::TextAutoSize::ShrinkToFit, 22);
        bodyLabel.SetRaycastTarget(engine::RaycastTarget::Catch);  // taps on links reach the opener
        // The opener shares the object with the body label and reads its links from it, so the
        // label must exist first and be set to catch taps.
        auto& opener = body.AddComponent<OpenHyperlinks>();
        opener.tmp = &bodyLabel;
        opener.debugHashCode = links.debugHashCode;
        dialog.bodyTMP = &bodyLabel;

        GameObject& buttons = panel.CreateChild("Buttons");
        Place(buttons, {0.5F, 0}, {0.5F, 0}, {Metrics::kDialogWidth, Metrics::kDialogButtonsHeight});

        // (940 - 2 * 64 - 40) / 2 = 386. Yes ends 20 left of the centre and No begins 20 right of
        // it, so the pair spans 386 + 40 + 386 = 812, exactly the width inside the padding.
        const float halfWidth = (Metrics::kDialogWidth - 2 * Metrics::kDialogPadding - Metrics::kDialogButtonGap) / 2;
        ButtonParts ok = AddButton(buttons, "OkButton", "", look, look.accent, look.accentText);
        // Centred on the same spot as the Yes and No pair, so an alert can show either this button
        // or the pair without overlap.
        Place(*ok.object, {0.5F, 0.5F}, {0.5F, 0.5F}, {Metrics::kDialogOkWidth, Metrics::kDialogButtonHeight});
        ButtonParts yes = AddButton(buttons, "YesButton", "", look, look.accent, look.accentText);
        Place(*yes.object, {0.5F, 0.5F}, {1, 0.5F}, {halfWidth, Metrics::kDialogButtonHeight},
              {-Metrics::kDialogButtonGap / 2, 0});
        Rgba noFill = look.text;
        noFill.a = 0.12F;
        ButtonParts no = AddButton(buttons, "NoButton", "", look, noFill, look.text);
        Place(*no.object, {0.5F, 0.5F}, {0, 0.5F}, {halfWidth, Metrics::kDialogButtonHeight},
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
        // The three buttons share one handler, which is not told which of them was tapped. The
        // reference to the dialog stays good because the buttons are below its root and go away
        // with it.
        for (engine::Button* button : {ok.button, yes.button, no.button}) {
            button->onClick.AddListener([&dialog] { dialog.ButtonClicked(); });
        }

        // A new dialog starts switched off and scaled to nothing, so it stays invisible until its
        // DisplayAlert opens it. The scale is reset on the panel alone, leaving the backdrop at
        // full size.
        panel.GetTransform().SetLocalScale({0, 0, 0});
        toggle.SetActive(false);
        return root;
    });
}

void BuildKeyfinchScene(engine::Scene& scene) {
    const AppEnvironment& environment = scene.GetServices().Get<AppEnvironment>();
    const SceneSettings& settings = environment.settings;
    engine::Scene::BuildScope build(scene);

    // Lives until the function returns, so everything below is created within the scope.
    GameObject& canvas = scene.CreateObject(scene_paths::kCanvas);
    canvas.AddComponent<engine::Canvas>();
    canvas.AddComponent<engine::PointerDispatcher>();  // first, so taps reach widgets before their Update

    GameObject& background = canvas.CreateChild("Background");
    Stretch(background);
    AddImage(background, settings.appManager.themeDark, 0, engine::RaycastTarget::Ignore);

    // A separate object next to the canvas, not a child of it; the menu and dialog builders
    // receive it as well.
    GameObject& controller = scene.CreateObject("AppManager");
    auto& appManager = controller.AddComponent<AppManager>();
    appManager.settings = settings.appManager;
    appManager.canvas = &canvas;
    appManager.alertPrefab = MakeAlertTemplate(settings.screen, settings.displayAlert, settings.openHyperlinks);

    auto& api = controller.AddComponent<KeyfinchAPI>();
    api.ApplyConfig(environment.config);
    // The configuration applied above wins; the scene settings only fill in an endpoint it left
    // empty.
    if (api.codesEndpoint.empty()) {
        api.codesEndpoint = settings.keyfinchAPI.codesEndpoint;
    }
    api.maxRetrys = settings.keyfinchAPI.maxRetrys;
    api.retryDelay = settings.keyfinchAPI.retryDelay;
    // Seconds become whole milliseconds, so fractions survive: 2.5 gives 2500. The stall time
    // below is rounded to whole seconds, halves away from zero: 7.5 gives 8, and anything under
    // 0.5 gives 0.
    api.httpSettings.connectTimeout = std::chrono::milliseconds(
        std::lround(static_cast<double>(settings.keyfinchAPI.connectTimeoutSeconds) * 1000.0));
    api.httpSettings.stallTime = std::chrono::seconds(std::lround(settings.keyfinchAPI.stallTimeoutSeconds));
    // The controller and the API component point at each other. Both sit on the same object, so
    // neither outlives the other for long.
    api.appManager = &appManager;
    api.utcNow = environment.utcNow;
    appManager.api = &api;

    // Sections created later lie in front of earlier ones. The code area must exist before
    // BuildCodeListParts, which is handed the result of FindChild without a null check and moves
    // the area's top edge.
    BuildHeader(canvas, settings);
    BuildAlertsBar(canvas, settings, appManager);
    BuildCodeArea(canvas, settings, appManager);
    BuildCodeListParts(canvas, *canvas.FindChild("CodeArea"), settings, appManager);

    // The menu slides over the list; the code dialog opens in front of both.
    appManager.adminMode = settings.appManager.adminMode;
    // Find is dereferenced directly, so BuildHeader must have run, and renaming the header or its
    // button means changing this path too.
    BuildSlideMenu(canvas, controller, *canvas.Find("Header/MenuButton"), Metrics::kHeaderHeight, settings,
                   appManager);
    BuildCodeDialogBox(canvas, controller, settings, appManager);
}

}  // namespace kf
