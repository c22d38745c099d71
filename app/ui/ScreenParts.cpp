/*
 * Builds the screen's common pieces out of engine objects and components. The placing functions
 * set only a rectangle, AddImage and AddLabel each put one component on an existing object, and
 * the larger builders create child objects and combine these steps. Builders that create a control
 * return pointers to its parts, so that the caller can wire them up.
 */
#include "ScreenParts.h"

#include <utility>

#include "app/ui/DimmedCaption.h"
#include "app/ui/HapticFeedback.h"
#include "app/ui/ScreenColor.h"
#include "engine/core/GameObject.h"
#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "engine/ui/Label.h"
#include "engine/ui/RectMask.h"
#include "engine/ui/ScrollView.h"

namespace kf::parts {
namespace {

constexpr float kCaptionPadding = 12;
constexpr float kDialogCornerScale = 1.4F;
constexpr float kAccentBarWidth = 160;
constexpr float kAccentBarHeight = 10;
constexpr float kAccentBarFromTop = 30;
// The disc is smaller than kMinTapSize, since the square around it takes the taps; its size can
// change without changing the tap area.
constexpr float kCloseDisc = 104;
constexpr float kCloseFont = 44;
constexpr float kCloseInset = 12;

}  // namespace

void Stretch(engine::GameObject& object, float left, float bottom, float right, float top) {
    auto& rect = object.GetTransform();
    rect.SetAnchors({0, 0}, {1, 1});
    rect.SetOffsetMin({left, bottom});
    // The upper offsets are measured from the parent's right and top edges, where inwards is
    // negative, hence the signs.
    rect.SetOffsetMax({-right, -top});
}

void Place(engine::GameObject& object, engine::Vec2 anchor, engine::Vec2 pivot, engine::Vec2 size,
           engine::Vec2 offset) {
    auto& rect = object.GetTransform();
    // Both anchors are the same point, so the size delta is the box's actual size and does not
    // follow the parent's.
    rect.SetAnchors(anchor, anchor);
    rect.SetPivot(pivot);
    rect.SetSizeDelta(size);
    rect.SetAnchoredPosition(offset);
}

void TopBand(engine::GameObject& object, float height, float fromTop, float inset) {
    auto& rect = object.GetTransform();
    rect.SetAnchors({0, 1}, {1, 1});
    rect.SetPivot({0.5F, 1});
    // The anchors span the parent's width, so the horizontal delta is added to that width: an
    // inset of 40 in a 1080-wide parent gives 1000. Vertically the anchors coincide, so `height`
    // is the actual height.
    rect.SetSizeDelta({-2 * inset, height});
    rect.SetAnchoredPosition({0, -fromTop});
}

engine::Image& AddImage(engine::GameObject& object, const Rgba& color, float cornerRadius, Taps taps) {
    auto& image = object.AddComponent<engine::Image>(ToEngineColor(color), cornerRadius);
    // Set in both cases, so the image's tap handling does not depend on the component's default.
    image.SetRaycastTarget(taps == Taps::Catch ? engine::RaycastTarget::Catch
                                               : engine::RaycastTarget::Ignore);
    return image;
}

engine::Label& AddLabel(engine::GameObject& object, std::string text, float fontSize, const Rgba& color,
                        engine::HorizontalAlignment horizontal, engine::VerticalAlignment vertical) {
    auto& label = object.AddComponent<engine::Label>(std::move(text), fontSize);
    label.SetColor(ToEngineColor(color));
    label.SetAlignment(horizontal, vertical);
    return label;
}

// The object carries the fill, the button and the press listener, while the caption is a child,
// inset at the sides so that its text keeps clear of the edges.
ButtonParts AddButton(engine::GameObject& parent, std::string name, std::string caption, float fontSize,
                      float cornerRadius, const Rgba& fill, const Rgba& captionColor, float minCaptionSize) {
    engine::GameObject& object = parent.CreateChild(std::move(name));
    AddImage(object, fill, cornerRadius);
    auto& button = object.AddComponent<engine::Button>();
    object.AddComponent<HapticFeedback>();
    engine::GameObject& text = object.CreateChild("Caption");
    Stretch(text, kCaptionPadding, 0, kCaptionPadding, 0);
    auto& label =
        AddLabel(text, std::move(caption), fontSize, captionColor, engine::HorizontalAlignment::Center);
    label.SetFontStyle(engine::FontStyle::Bold);
    label.SetWrapping(engine::TextWrapping::NoWrap);
    // Shrinking is paired with NoWrap: a long caption gets smaller instead of breaking onto a
    // second line.
    label.SetAutoSize(engine::TextAutoSize::ShrinkToFit, minCaptionSize);
    auto& dimming = object.AddComponent<DimmedCaption>();
    // DimmedCaption gets both parts here, once they exist; a button built without this step has to
    // wire its own.
    dimming.button = &button;
    dimming.caption = &label;
    return {&object, &button, &label};
}

engine::GameObject& AddBackdrop(engine::GameObject& parent, const ScreenLookSettings& look) {
    engine::GameObject& backdrop = parent.CreateChild("Backdrop");
    Stretch(backdrop);
    // Relies on AddImage's default of catching taps; with PassThrough the image would no longer
    // stop them.
    AddImage(backdrop, look.backdrop);
    return backdrop;
}

engine::GameObject& AddDialogPanel(engine::GameObject& parent, const ScreenLookSettings& look,
                                   engine::Vec2 size) {
    engine::GameObject& panel = parent.CreateChild("Panel");
    Place(panel, {0.5F, 0.5F}, {0.5F, 0.5F}, size);
    // A corner radius of 20 in the settings becomes 28 here.
    AddImage(panel, look.surface, look.cornerRadius * kDialogCornerScale);
    return panel;
}

void AddAccentBar(engine::GameObject& panel, const ScreenLookSettings& look) {
    engine::GameObject& bar = panel.CreateChild("AccentBar");
    // Anchor and pivot are both at the top centre, so the bar's top is 30 below the panel's top
    // and its lower edge 40 below.
    Place(bar, {0.5F, 1}, {0.5F, 1}, {kAccentBarWidth, kAccentBarHeight}, {0, -kAccentBarFromTop});
    // A radius of half the height rounds the ends fully.
    AddImage(bar, look.accent, kAccentBarHeight / 2, Taps::PassThrough);
}

ButtonParts AddCloseButton(engine::GameObject& panel, const ScreenLookSettings& look) {
    engine::GameObject& object = panel.CreateChild("CloseButton");
    // The pivot is the square's own top-right corner, so the negative offset moves it 12 units
    // inwards from both edges.
    Place(object, {1, 1}, {1, 1}, {kMinTapSize, kMinTapSize}, {-kCloseInset, -kCloseInset});
    // Drawn with alpha 0 but still a tap target, through the default Taps::Catch; this is what
    // makes the whole 144-unit square respond.
    AddImage(object, WithAlpha(look.text, 0));
    auto& button = object.AddComponent<engine::Button>();
    object.AddComponent<HapticFeedback>();
    engine::GameObject& disc = object.CreateChild("Disc");
    // Centred, the 104-unit disc leaves 20 units of the square on each side, so it appears 32
    // units from the panel's edges.
    Place(disc, {0.5F, 0.5F}, {0.5F, 0.5F}, {kCloseDisc, kCloseDisc});
    // The visible disc is made the button's target graphic in place of the transparent square. It
    // lets taps through to the square, and half its size as radius makes it a circle.
    button.SetTargetGraphic(&AddImage(disc, WithAlpha(look.text, 0.08F), kCloseDisc / 2, Taps::PassThrough));
    engine::GameObject& text = disc.CreateChild("Caption");
    Stretch(text);
    auto& label = AddLabel(text, "\u2715", kCloseFont, look.text, engine::HorizontalAlignment::Center);
    label.SetFontStyle(engine::FontStyle::Bold);
    return {&object, &button, &label};
}

ScrollParts AddScrollView(engine::GameObject& parent, std::string name, std::string contentName) {
    engine::GameObject& view = parent.CreateChild(std::move(name));
    Stretch(view);
    view.AddComponent<engine::RectMask>();
    auto& scroll = view.AddComponent<engine::ScrollView>();
    engine::GameObject& content = view.CreateChild(std::move(contentName));
    // Starts with no height; with its pivot on the top edge, any height given later extends
    // downwards.
    TopBand(content, 0, 0);
    scroll.SetContent(&content.GetTransform());
    return {&view, &content};
}

// The colour is taken by value, so the caller's own stays as it was.
Rgba WithAlpha(Rgba color, float alpha) {
    color.a = alpha;
    return color;
}

}  // namespace kf::parts
