/*
 * Adds the code list's controls to the screen under construction: the controller gets its row
 * templates, and a strip taken off the top of the code area is filled with the two filter
 * switches. BuildCodeListParts is the entry point; AddSwitch makes one pill, using Place for
 * geometry and AddLook for its off and on pictures. A tap travels from the pill's Toggle widget to
 * its ToggleSwitch, whose on or off event calls the matching AppManager handler. The code area
 * must already have its top inset, because the strip's position is read from it.
 */
#include "app/app/CodeListScene.h"

#include <string>

#include "app/app/AppManager.h"
#include "app/app/CodeRowTemplates.h"
#include "app/app/ToggleSwitch.h"
#include "app/model/SceneSettings.h"
#include "app/ui/ThemeColor.h"
#include "engine/core/Canvas.h"
#include "engine/core/GameObject.h"
#include "engine/ui/Image.h"
#include "engine/ui/Label.h"
#include "engine/ui/Toggle.h"

namespace kf {
namespace {

using engine::GameObject;

constexpr float kBarHeight = 124;
constexpr float kSideMargin = 48;
constexpr float kGap = 24;
constexpr float kSwitchHeight = 92;
constexpr float kTrackWidth = 96;
constexpr float kTrackHeight = 52;
constexpr float kKnob = 40;
constexpr float kCaptionFont = 32;

void Place(GameObject& object, engine::Vec2 anchor, engine::Vec2 pivot, engine::Vec2 size,
           engine::Vec2 offset) {
    engine::RectTransform& rect = object.GetTransform();
    // Both anchor corners are the same point, so the size delta is the object's full size and does
    // not follow the parent's.
    rect.SetAnchors(anchor, anchor);
    rect.SetPivot(pivot);
    rect.SetSizeDelta(size);
    rect.SetAnchoredPosition(offset);
}

// One look of the switch: the track with its knob on the left (off) or the right (on).
GameObject& AddLook(GameObject& parent, const char* name, const Rgba& track, const Rgba& knob,
                    bool knobRight) {
    GameObject& look = parent.CreateChild(name);
    // Anchor and pivot both sit on the right edge, so the track ends 28 units inside the pill. The
    // off and on looks take exactly the same spot, and their images ignore taps to leave them to
    // the pill.
    Place(look, {1, 0.5f}, {1, 0.5f}, {kTrackWidth, kTrackHeight}, {-28, 0});
    look.AddComponent<engine::Image>(ToColor(track), kTrackHeight / 2)
        .SetRaycastTarget(engine::RaycastTarget::Ignore);
    GameObject& dot = look.CreateChild("Knob");
    // Half the spare height, (52 - 40) / 2 = 6, keeps the knob equally far from the top, the
    // bottom and its end of the track.
    const float inset = (kTrackHeight - kKnob) / 2;
    Place(dot, {knobRight ? 1.0f : 0.0f, 0.5f}, {knobRight ? 1.0f : 0.0f, 0.5f}, {kKnob, kKnob},
          {knobRight ? -inset : inset, 0});
    dot.AddComponent<engine::Image>(ToColor(knob), kKnob / 2).SetRaycastTarget(engine::RaycastTarget::Ignore);
    return look;
}

// A pill with a caption on the left and the switch on the right; the whole pill takes the tap.
ToggleSwitch& AddSwitch(GameObject& bar, const char* name, const char* caption, float anchorX, float pivotX,
                        float offsetX, float width, const SceneSettings& settings) {
    const ScreenLookSettings& look = settings.screen;
    GameObject& pill = bar.CreateChild(name);
    Place(pill, {anchorX, 0.5f}, {pivotX, 0.5f}, {width, kSwitchHeight}, {offsetX, 0});
    pill.AddComponent<engine::Image>(ToColor(look.surface), kSwitchHeight / 2);
    auto& widget = pill.AddComponent<engine::Toggle>();

    GameObject& text = pill.CreateChild("Caption");
    engine::RectTransform& rect = text.GetTransform();
    rect.SetAnchors({0, 0}, {1, 1});
    rect.SetOffsetMin({36, 0});
    // 96 + 40 = 136 units stay free on the right. The track covers 28 to 124 of them, so 12 remain
    // between caption and track.
    rect.SetOffsetMax({-(kTrackWidth + 40), 0});
    auto& label = text.AddComponent<engine::Label>(caption, kCaptionFont);
    label.SetColor(ToColor(look.text));
    label.SetFontStyle(engine::FontStyle::Bold);
    label.SetAlignment(engine::HorizontalAlignment::Left, engine::VerticalAlignment::Middle);
    label.SetWrapping(engine::TextWrapping::NoWrap);
    label.SetAutoSize(engine::TextAutoSize::ShrinkToFit, 20);

    // A copy, so fading the track changes neither the shared settings nor the knob's colour.
    Rgba offTrack = look.mutedText;
    offTrack.a = 0.35f;
    auto& toggle = pill.AddComponent<ToggleSwitch>();
    toggle.disabledSwitch = &AddLook(pill, "Off", offTrack, look.mutedText, false);
    toggle.enabledSwitch = &AddLook(pill, "On", look.accent, look.text, true);
    toggle.tapTarget = &widget;
    // The widget's own bool is dropped, so the state that counts is the one ToggleSwitch keeps.
    widget.onValueChanged.AddListener([&toggle](bool) { toggle.Toggle(); });
    return toggle;
}

}  // namespace

void BuildCodeListParts(GameObject& canvas, GameObject& codeArea, const SceneSettings& settings,
                        AppManager& appManager) {
    appManager.codeListTemplates =
        MakeCodeRowTemplates(settings.shiftCodePanelSetter, settings.codeListTheme);

    engine::RectTransform& area = codeArea.GetTransform();
    // The top inset is stored as a negative offset. With the area starting 340 below the canvas
    // top, top is 340, the area then starts at 464 and the bar takes 340 to 464. It has to be read
    // before the area is moved.
    const float top = -area.OffsetMax().y;
    area.SetOffsetMax({area.OffsetMax().x, -(top + kBarHeight)});

    GameObject& bar = canvas.CreateChild("FilterBar");
    engine::RectTransform& rect = bar.GetTransform();
    rect.SetAnchors({0, 1}, {1, 1});
    rect.SetPivot({0.5f, 1});
    rect.SetSizeDelta({0, kBarHeight});
    rect.SetAnchoredPosition({0, -top});
    bar.AddComponent<engine::Image>(ToColor(settings.appManager.themeDark))
        .SetRaycastTarget(engine::RaycastTarget::Ignore);

    // The pills share what the margins and the gap leave: a reference width of 1080 would give
    // (1080 - 96 - 24) / 2 = 480 each.
    const float width = (engine::Canvas::kDefaultReferenceResolution.x - 2 * kSideMargin - kGap) / 2;
    ToggleSwitch& used =
        AddSwitch(bar, "ShowUsedSwitch", kShowUsedCaption, 0, 0, kSideMargin, width, settings);
    ToggleSwitch& expired =
        AddSwitch(bar, "ShowExpiredSwitch", kShowExpiredCaption, 1, 1, -kSideMargin, width, settings);
    used.onSwitchOn.AddListener([&appManager] { appManager.ShowUsedCodesEnabled(); });
    used.onSwitchOff.AddListener([&appManager] { appManager.ShowUsedCodesDisabled(); });
    expired.onSwitchOn.AddListener([&appManager] { appManager.ShowExpiredCodesEnabled(); });
    expired.onSwitchOff.AddListener([&appManager] { appManager.ShowExpiredCodesDisabled(); });
    appManager.showUsed = &used;
    appManager.showExpired = &expired;
}

}  // namespace kf
