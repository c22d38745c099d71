#pragma once
// A short message that shows over the advert banner for a few seconds and fades: "Copied …",
// "Saved", "Deleted", a page that could not be opened. It never takes a tap and never waits for
// one; a new message replaces the one showing (or is added under it). One per screen, built by
// BuildNotice and handed to the parts that report through it; it moves in front of everything on
// the canvas each time it shows. Main thread only.
#include <string>

#include "app/model/SceneSettings.h"
#include "engine/core/Component.h"

namespace engine {
class GameObject;
class Image;
class Label;
}  // namespace engine

namespace kf {

class Notice final : public engine::Component {
public:
    enum class Mode { Replace, AddLine };

    static constexpr double kHoldSeconds = 2.5;  // fully shown
    static constexpr double kFadeSeconds = 0.6;  // then fading out

    // Shows `text` from now on. AddLine puts it under a message still showing (and shows the
    // two for the whole time again); with nothing showing it acts as Replace.
    void Show(std::string text, Mode mode = Mode::Replace);
    // The message on screen, empty when none is.
    std::string Text() const;
    bool Showing() const { return showing_; }

    // Set by the builder.
    engine::GameObject* panel = nullptr;  // switched on while a message shows
    engine::Image* background = nullptr;
    engine::Label* label = nullptr;

protected:
    void Awake() override;
    void Update() override;

private:
    void SetOpacity(float opacity);

    bool showing_ = false;
    double shownAt_ = 0;  // unscaled scene time of the last Show
};

// The notice's panel, a dark band over the banner with one or two centred lines, on the canvas,
// and the component on it.
Notice& BuildNotice(engine::GameObject& canvas, const ScreenLookSettings& look);

}  // namespace kf
