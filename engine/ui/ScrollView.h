#pragma once
// A vertically scrolled area: its object is the viewport (add a RectMask to clip), `content` a
// child whose height is the scrolled length. Dragging moves the content with the pointer; on
// release it keeps going and slows down (fling); past either end it is held back (Clamped) or
// stretches and springs back (Elastic). The wheel scrolls by steps. The content's top starts at
// the viewport's top; a content shorter than the viewport stays there. Main thread only.
#include <optional>

#include "engine/core/Component.h"
#include "engine/ui/PointerHandler.h"
#include "engine/ui/UiEvent.h"

namespace engine {

class RectTransform;

enum class ScrollMovement { Elastic, Clamped };
enum class ScrollInertia { On, Off };

struct ScrollSettings {
    ScrollMovement movement = ScrollMovement::Elastic;
    float elasticity = 0.1f;  // seconds to spring back from past an end
    ScrollInertia inertia = ScrollInertia::On;
    float decelerationRate = 0.135f;  // share of the fling speed left after one second
    float wheelStep = 120;            // canvas units per wheel notch
    float stopSpeed = 1;              // canvas units per second below which a fling stops
};

class ScrollView : public Component, public DragHandler, public ScrollHandler {
public:
    UiEvent<float> onValueChanged;  // the normalized position, when it changes
    // A drag let go with the content pulled down past its top: how far, in canvas units as shown.
    UiEvent<float> onReleasedPastTop;

    void SetContent(RectTransform* content) { content_ = content; }
    RectTransform* Content() const { return content_; }
    const ScrollSettings& Settings() const { return settings_; }
    void SetSettings(const ScrollSettings& settings) { settings_ = settings; }

    // 1 with the content's top at the viewport's top, 0 with its bottom at the viewport's
    // bottom; outside 0..1 while stretched past an end. 1 when the content fits the viewport.
    float NormalizedPosition() const;
    void SetNormalizedPosition(float position);
    // How far the content is scrolled down from its top position, canvas units.
    float ScrollOffset() const;
    float Velocity() const { return velocity_; }  // canvas units per second, positive downwards
    bool IsDragging() const { return dragging_; }
    void StopMovement() { velocity_ = 0; }

    void OnBeginDrag(const PointerEvent& event) override;
    void OnDrag(const PointerEvent& event) override;
    void OnEndDrag(const PointerEvent& event) override;
    void OnScroll(const PointerEvent& event, float notches) override;

protected:
    void Update() override;

private:
    struct Extent {
        float scrollable = 0;  // content height minus viewport height, at least 0
        float view = 0;        // viewport height
    };
    Extent Measure() const;
    void SetOffset(float offset);
    // How far `offset` lies outside 0..scrollable (negative above the top).
    static float Overshoot(float offset, const Extent& extent);
    float UnitsPerPixel() const;

    RectTransform* content_ = nullptr;
    ScrollSettings settings_;
    bool dragging_ = false;
    float dragStartOffset_ = 0;
    PixelPoint dragStartPointer_;
    float velocity_ = 0;
    float previousOffset_ = 0;
    float springVelocity_ = 0;
    std::optional<float> lastReported_;
};

}  // namespace engine
