/*
 * Builds the strip above the code list while the scene is made: a bar with two filter switches,
 * then a status band with a retry button, and moves the list's area down by the height of both.
 * The list's old top inset is read first, because the positions of bar and band are counted from
 * it. Each pill pairs an engine toggle, which takes the tap, with a ToggleSwitch that holds the
 * two looks. The result hands back the row templates and references to the parts, so binding the
 * switches is left to the caller.
 */
#include "app/screen/CodeListScene.h"

#include <string>

#include "app/model/SceneSettings.h"
#include "app/screen/CodeRowTemplates.h"
#include "app/screen/ListStatusBand.h"
#include "app/screen/ToggleSwitch.h"
#include "app/ui/HapticFeedback.h"
#include "app/ui/ScreenParts.h"
#include "engine/core/Canvas.h"
#include "engine/core/GameObject.h"
#include "engine/ui/Image.h"
#include "engine/ui/Label.h"
#include "engine/ui/Toggle.h"

namespace kf {
namespace {

using engine::GameObject;

// Leaves 10 units above and below a switch, (164 - 144) / 2, so change the two heights together.
constexpr float kBarHeight = 164;
constexpr float kSideMargin = 48;
constexpr float kGap = 16;
constexpr float kSwitchHeight = 144;  // 48 dp, a finger's width
constexpr float kTrackWidth = 88;
constexpr float kTrackHeight = 48;
constexpr float kKnob = 36;
constexpr float kTrackInset = 24;  // from the pill's right end
constexpr float kCaptionFont = parts::kMinTextSize;
constexpr float kStatusHeight = 56;
constexpr float kStatusFont = parts::kMinTextSize;
constexpr float kStatusRetryHeight = 164;  // room for a 48 dp button
constexpr float kRetryWidth = 300;
constexpr float kRetryButtonHeight = 144;

// One look of the switch: the track with its knob on the left (off) or the right (on).
GameObject& AddLook(GameObject& parent, const char* name, const Rgba& track, const Rgba& knob,
                    bool knobRight) {
    GameObject& look = parent.CreateChild(name);
    parts::Place(look, {1, 0.5f}, {1, 0.5f}, {kTrackWidth, kTrackHeight}, {-kTrackInset, 0});
    // Track and knob let taps through, so that the pill's own image behind them receives the tap.
    parts::AddImage(look, track, kTrackHeight / 2, parts::Taps::PassThrough);
    GameObject& dot = look.CreateChild("Knob");
    // The knob keeps the same distance from the track's end as from its top and bottom: (48 - 36)
    // / 2 = 6. The sign follows the side, as the offset counts from the anchored edge.
    const float inset = (kTrackHeight - kKnob) / 2;
    parts::Place(dot, {knobRight ? 1.0f : 0.0f, 0.5f}, {knobRight ? 1.0f : 0.0f, 0.5f}, {kKnob, kKnob},
                 {knobRight ? -inset : inset, 0});
    parts::AddImage(dot, knob, kKnob / 2, parts::Taps::PassThrough);
    return look;
}

// A pill with a caption on the left and the switch on the right; the whole pill takes the tap.
ToggleSwitch& AddSwitch(GameObject& bar, const char* name, const char* caption, float anchorX, float pivotX,
                        float offsetX, float width, const SceneSettings& settings) {
    const ScreenLookSettings& look = settings.screen;
    GameObject& pill = bar.CreateChild(name);
    parts::Place(pill, {anchorX, 0.5f}, {pivotX, 0.5f}, {width, kSwitchHeight}, {offsetX, 0});
    parts::AddImage(pill, look.surface, kSwitchHeight / 2);
    auto& widget = pill.AddComponent<engine::Toggle>();
    pill.AddComponent<HapticFeedback>();

    GameObject& text = pill.CreateChild("Caption");
    // The right margin keeps the caption clear of the track: 24 + 88 + 12 = 124 units.
    parts::Stretch(text, 28, 0, kTrackInset + kTrackWidth + 12, 0);
    auto& label = parts::AddLabel(text, caption, kCaptionFont, look.text);
    label.SetFontStyle(engine::FontStyle::Bold);
    label.SetWrapping(engine::TextWrapping::NoWrap);
    label.SetAutoSize(engine::TextAutoSize::ShrinkToFit, parts::kMinTextSize);

    const Rgba offTrack = parts::WithAlpha(look.mutedText, 0.35f);
    auto& toggle = pill.AddComponent<ToggleSwitch>();
    // Both looks take the same spot at the pill's right end, so showing both would draw one over
    // the other.
    toggle.disabledSwitch = &AddLook(pill, "Off", offTrack, look.mutedText, false);
    toggle.enabledSwitch = &AddLook(pill, "On", look.accent, look.text, true);
    toggle.tapTarget = &widget;
    // The widget's new value is ignored: a change only tells ToggleSwitch to flip. The captured
    // reference lasts as long as the pill, since both components sit on it.
    widget.onValueChanged.AddListener([&toggle](bool) { toggle.Toggle(); });
    return toggle;
}

}  // namespace

// Call it once per scene: a second call would read the inset already enlarged here and move the
// list down again.
CodeListParts BuildCodeListParts(GameObject& canvas, GameObject& codeArea, const SceneSettings& settings) {
    CodeListTemplates templates = MakeCodeRowTemplates(settings.shiftCodePanelSetter, settings.codeListTheme);

    engine::RectTransform& area = codeArea.GetTransform();
    // A top inset is a negative offset, hence the sign. With an inset of 200 the bar starts at
    // 200, the status band at 364 and the list at 420.
    const float top = -area.OffsetMax().y;
    // The freshness line has its own band, so it never lies over a row.
    area.SetOffsetMax({area.OffsetMax().x, -(top + kBarHeight + kStatusHeight)});

    // The names of the bar, switches, status band and retry button must match the paths in
    // code_list_paths.
    GameObject& bar = canvas.CreateChild("FilterBar");
    parts::TopBand(bar, kBarHeight, top);
    parts::AddImage(bar, settings.appManager.themeDark, 0, parts::Taps::PassThrough);

    const float width = (engine::Canvas::kDefaultReferenceResolution.x - 2 * kSideMargin - kGap) / 2;
    ToggleSwitch& used =
        AddSwitch(bar, "ShowUsedSwitch", kShowUsedCaption, 0, 0, kSideMargin, width, settings);
    ToggleSwitch& expired =
        AddSwitch(bar, "ShowExpiredSwitch", kShowExpiredCaption, 1, 1, -kSideMargin, width, settings);

    GameObject& status = canvas.CreateChild("ListStatus");
    parts::TopBand(status, kStatusHeight, top + kBarHeight);
    parts::AddImage(status, settings.appManager.themeDark, 0, parts::Taps::PassThrough);
    GameObject& statusText = status.CreateChild("Text");
    parts::Stretch(statusText, kSideMargin, 0, kSideMargin, 0);
    auto& statusLabel = parts::AddLabel(statusText, "", kStatusFont, settings.screen.mutedText,
                                        engine::HorizontalAlignment::Center);
    statusLabel.SetWrapping(engine::TextWrapping::NoWrap);
    statusLabel.SetAutoSize(engine::TextAutoSize::ShrinkToFit, parts::kMinTextSize);

    const ScreenLookSettings& look = settings.screen;
    parts::ButtonParts retry = parts::AddButton(status, "RetryButton", kListRetryCaption, kCaptionFont,
                                                look.cornerRadius, look.accent, look.accentText);
    parts::Place(*retry.object, {1, 0.5f}, {1, 0.5f}, {kRetryWidth, kRetryButtonHeight}, {-kSideMargin, 0});

    // The band gets the measures used above. plainHeight has to equal the status height already
    // counted in the list's inset, and retryHeight leaves 10 units above and below the button.
    auto& band = status.AddComponent<ListStatusBand>();
    band.text = &statusLabel;
    band.retryButton = retry.object;
    band.retryTap = retry.button;
    band.codeArea = &codeArea;
    band.top = top + kBarHeight;
    band.plainHeight = kStatusHeight;
    band.retryHeight = kStatusRetryHeight;
    band.sideMargin = kSideMargin;
    band.retryWidth = kRetryWidth;
    return CodeListParts{std::move(templates), used, expired, statusLabel, band};
}

}  // namespace kf
