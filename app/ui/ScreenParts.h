#pragma once
// Small building steps for the screen's panels and controls in the dark theme: placing a
// rectangle in its parent, a filled (rounded) rectangle, a label, a captioned button and a scroll
// view. Used by
// every builder of the screen. Main thread only, while a scene is being built.
#include <string>

#include "app/model/SceneSettings.h"
#include "engine/core/Geometry.h"
#include "engine/gfx/TextLayout.h"

namespace engine {
class Button;
class GameObject;
class Image;
class Label;
}  // namespace engine

namespace kf::parts {

// Edges at fixed distances from the parent's edges (left, bottom, right, top; positive inwards).
void Stretch(engine::GameObject& object, float left = 0, float bottom = 0, float right = 0, float top = 0);

// A fixed-size box whose pivot sits at `anchor` of the parent, moved by `offset`.
void Place(engine::GameObject& object, engine::Vec2 anchor, engine::Vec2 pivot, engine::Vec2 size,
           engine::Vec2 offset = {});

// A band across the parent's width less `inset` on each side, `height` high, its top `fromTop`
// below the parent's top.
void TopBand(engine::GameObject& object, float height, float fromTop, float inset = 0);

enum class Taps { Catch, PassThrough };

engine::Image& AddImage(engine::GameObject& object, const Rgba& color, float cornerRadius = 0,
                        Taps taps = Taps::Catch);

engine::Label& AddLabel(engine::GameObject& object, std::string text, float fontSize, const Rgba& color,
                        engine::HorizontalAlignment horizontal = engine::HorizontalAlignment::Left,
                        engine::VerticalAlignment vertical = engine::VerticalAlignment::Middle);

struct ButtonParts {
    engine::GameObject* object = nullptr;
    engine::Button* button = nullptr;
    engine::Label* caption = nullptr;
};

// A phone 360 dp wide shows the 1080-unit canvas at 3 units to the dp: a finger needs 48 dp to
// hit a control, and a text needs 12 sp to be read.
inline constexpr float kMinTapSize = 144;
inline constexpr float kMinTextSize = 36;
inline constexpr float kMinCaptionSize = kMinTextSize;
// The advert banner along the screen's lower edge covers this much of whatever lies beneath it.
inline constexpr float kBannerHeight = 150;

// A rounded button with a bold, centred caption that shrinks to fit on one line, down to
// `minCaptionSize`.
ButtonParts AddButton(engine::GameObject& parent, std::string name, std::string caption, float fontSize,
                      float cornerRadius, const Rgba& fill, const Rgba& captionColor,
                      float minCaptionSize = kMinCaptionSize);

// The three layers of a dialog, as children of `parent`: a full-size "Backdrop" in the backdrop
// colour that takes every tap behind the dialog, and the "Panel" centred in `parent`, `size` large,
// in the surface colour with corners a little rounder than the buttons'.
engine::GameObject& AddBackdrop(engine::GameObject& parent, const ScreenLookSettings& look);
engine::GameObject& AddDialogPanel(engine::GameObject& parent, const ScreenLookSettings& look,
                                   engine::Vec2 size);
// The short accent bar across the top of a dialog's panel; taps pass through it.
void AddAccentBar(engine::GameObject& panel, const ScreenLookSettings& look);
// The round close button in a dialog panel's top-right corner: a small "✕" disc drawn in a
// transparent square that takes taps over a finger's width.
ButtonParts AddCloseButton(engine::GameObject& panel, const ScreenLookSettings& look);

struct ScrollParts {
    engine::GameObject* view = nullptr;
    engine::GameObject* content = nullptr;
};

// A scroll view stretched over `parent`, clipping what it holds, with its content as a child named
// `contentName`: full width, growing down from the top.
ScrollParts AddScrollView(engine::GameObject& parent, std::string name, std::string contentName);

// `color` with its alpha replaced.
Rgba WithAlpha(Rgba color, float alpha);

}  // namespace kf::parts
