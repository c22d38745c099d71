/*
 * Reduces dragging, wheel steps and fling to one number, the scroll offset, which is 0 at the top
 * and grows as the content moves up. The offset is not stored: ScrollOffset reads it from the
 * transforms and SetOffset writes back a change, so both follow whatever the layout does. While a
 * drag lasts, OnDrag places the content and Update measures its speed; after OnEndDrag, Update
 * uses that speed to glide, spring back or stop at an end. Update also reports changes of the
 * normalized position.
 */
#include "engine/ui/ScrollView.h"

#include <algorithm>
#include <cmath>

#include "engine/core/GameObject.h"
#include "engine/core/RectTransform.h"
#include "engine/core/Scene.h"
#include "engine/ui/ScreenSpace.h"

namespace engine {

namespace {

// How far a drag past an end shows: it grows ever more slowly with the distance pulled.
float RubberBand(float overStretch, float viewSize) {
    // A viewport without height would divide by zero below.
    if (viewSize <= 0) {
        return 0;
    }
    float sign = overStretch < 0 ? -1.0f : 1.0f;
    // The result stays below viewSize however far the pull goes: with a view of 100, a pull of 100
    // shows about 35 and a pull of 200 about 52.
    return (1 - 1 / (std::abs(overStretch) * 0.55f / viewSize + 1)) * viewSize * sign;
}

// A critically damped spring from `current` towards `target` reaching it in about `smoothTime`.
float SpringTowards(float current, float target, float& velocity, float smoothTime, float dt) {
    // Keeps omega finite when the elasticity is set to 0.
    smoothTime = std::max(0.0001f, smoothTime);
    float omega = 2.0f / smoothTime;
    float x = omega * dt;
    // Approximates exp(-x) and stays within 0..1, so a long frame cannot make the spring blow up.
    float decay = 1.0f / (1.0f + x + 0.48f * x * x + 0.235f * x * x * x);
    float change = current - target;
    float temp = (velocity + omega * change) * dt;
    velocity = (velocity - omega * temp) * decay;
    float result = target + (change + temp) * decay;
    // A step that reaches or crosses the target ends there at rest, so the spring never swings out
    // on the other side.
    if ((target - current > 0) == (result > target)) {
        result = target;
        velocity = 0;
    }
    return result;
}

}  // namespace

ScrollView::Extent ScrollView::Measure() const {
    Extent extent;
    extent.view = GetTransform().LocalRect().height;
    if (content_ != nullptr) {
        extent.scrollable = std::max(0.0f, content_->LocalRect().height - extent.view);
    }
    return extent;
}

float ScrollView::ScrollOffset() const {
    if (content_ == nullptr) {
        return 0;
    }
    // The content's top relative to the viewport's top, both in the viewport's local units.
    Rect view = GetTransform().LocalRect();
    Rect content = content_->LocalRect();
    float contentTop = content_->LocalPosition().y + content.y + content.height;
    return contentTop - (view.y + view.height);
}

void ScrollView::SetOffset(float offset) {
    if (content_ == nullptr) {
        return;
    }
    // Applied as a difference because the anchored position depends on anchors and pivot, while
    // the offset is measured between top edges.
    float change = offset - ScrollOffset();
    if (change == 0) {
        return;
    }
    Vec2 position = content_->AnchoredPosition();
    content_->SetAnchoredPosition({position.x, position.y + change});
}

// Subtracting the result from `offset` gives the nearest valid offset: with 300 scrollable, 330
// gives 30 and -20 gives -20.
float ScrollView::Overshoot(float offset, const Extent& extent) {
    if (offset < 0) {
        return offset;
    }
    if (offset > extent.scrollable) {
        return offset - extent.scrollable;
    }
    return 0;
}

float ScrollView::NormalizedPosition() const {
    Extent extent = Measure();
    if (extent.scrollable <= 0) {
        return 1;
    }
    // With 300 scrollable, an offset of 75 gives 0.75.
    return 1 - ScrollOffset() / extent.scrollable;
}

void ScrollView::SetNormalizedPosition(float position) {
    Extent extent = Measure();
    // A fling still running would carry the content away from the new position in the next Update.
    velocity_ = 0;
    SetOffset((1 - std::clamp(position, 0.0f, 1.0f)) * extent.scrollable);
}

float ScrollView::UnitsPerPixel() const {
    ScreenPlacement placement = PlacementOf(GetGameObject());
    float pixels = placement.pixelsPerUnit * placement.scale;
    // Without a usable scale the factor is 0, so a drag leaves the content in place instead of
    // dividing by zero.
    return pixels > 0 ? 1 / pixels : 0;
}

void ScrollView::OnBeginDrag(const PointerEvent& event) {
    if (content_ == nullptr) {
        return;
    }
    dragging_ = true;
    velocity_ = 0;
    springVelocity_ = 0;
    // OnDrag works from these starting values instead of adding up steps, so a pull past an end
    // retraces the same path when the pointer comes back.
    dragStartOffset_ = ScrollOffset();
    dragStartPointer_ = event.position;
    previousOffset_ = dragStartOffset_;
}

void ScrollView::OnDrag(const PointerEvent& event) {
    if (!dragging_) {
        return;
    }
    // Moving the pointer up (smaller y on the screen) moves the content up, scrolling down.
    float raw = dragStartOffset_ + (dragStartPointer_.y - event.position.y) * UnitsPerPixel();
    Extent extent = Measure();
    float over = Overshoot(raw, extent);
    if (over != 0) {
        // With 300 scrollable and a view of 100, a raw offset of 400 becomes 300 when Clamped and
        // about 335 when Elastic.
        raw = settings_.movement == ScrollMovement::Clamped ? raw - over
                                                            : raw - over + RubberBand(over, extent.view);
    }
    SetOffset(raw);
}

void ScrollView::OnEndDrag(const PointerEvent& /*event*/) {
    if (!dragging_) {
        return;
    }
    // Cleared before the event fires, so listeners already see IsDragging() as false.
    dragging_ = false;
    if (const float offset = ScrollOffset(); offset < 0) {
        onReleasedPastTop.Invoke(-offset);
    }
    if (settings_.inertia == ScrollInertia::Off) {
        velocity_ = 0;
    }
}

void ScrollView::OnScroll(const PointerEvent& /*event*/, float notches) {
    if (content_ == nullptr || dragging_) {
        return;
    }
    Extent extent = Measure();
    velocity_ = 0;
    // Positive notches scroll up: from 200, one notch of 120 leads to 80, while one notch down
    // stops at the end if only 300 is scrollable.
    SetOffset(std::clamp(ScrollOffset() - notches * settings_.wheelStep, 0.0f, extent.scrollable));
}

void ScrollView::Update() {
    if (content_ == nullptr) {
        return;
    }
    float dt = static_cast<float>(GetScene().GetClock().UnscaledDeltaTime());
    Extent extent = Measure();
    float offset = ScrollOffset();
    if (dragging_) {
        if (dt > 0) {
            float frameVelocity = (offset - previousOffset_) / dt;
            // Smoothed so that one jerky frame does not decide the fling: at 60 frames per second
            // each frame closes a sixth of the gap. A finger held still lets the speed fade before
            // release.
            velocity_ = velocity_ + (frameVelocity - velocity_) * std::min(1.0f, dt * 10);
        }
    } else if (dt > 0) {
        float over = Overshoot(offset, extent);
        if (over != 0 && settings_.movement == ScrollMovement::Elastic) {
            float target = offset - over;
            // The spring takes over the fling's speed, so content crossing an end slows down
            // without a jump.
            springVelocity_ = velocity_;
            offset = SpringTowards(offset, target, springVelocity_, settings_.elasticity, dt);
            velocity_ = springVelocity_;
            // The spring only creeps towards its target; snapping at the end lets the frame
            // requests below stop.
            if (std::abs(offset - target) < 0.01f) {
                offset = target;
                velocity_ = 0;
            }
        } else if (over != 0) {
            // Clamped content can still be past an end, for instance after it became shorter, and
            // is put back at once.
            offset -= over;
            velocity_ = 0;
        } else if (velocity_ != 0) {
            // The power of dt makes the slowdown independent of the frame rate: at the default
            // rate a speed of 1000 is 135 after one second.
            velocity_ *= std::pow(settings_.decelerationRate, dt);
            if (std::abs(velocity_) < settings_.stopSpeed) {
                velocity_ = 0;
            }
            offset += velocity_ * dt;
            // An Elastic fling may run past the end here; the spring branch takes it over in the
            // next frame.
            if (settings_.movement == ScrollMovement::Clamped) {
                float clampedOver = Overshoot(offset, extent);
                if (clampedOver != 0) {
                    offset -= clampedOver;
                    velocity_ = 0;
                }
            }
        }
        SetOffset(offset);
    }
    previousOffset_ = ScrollOffset();
    // Gliding, springing back or following a finger: the content moves without further input.
    if (dragging_ || velocity_ != 0 || Overshoot(previousOffset_, extent) != 0) {
        GetScene().RequestFrame();
    }
    // The first frame only notes where the content starts; listeners hear of changes from then on.
    float normalized = NormalizedPosition();
    if (!lastReported_) {
        lastReported_ = normalized;
    } else if (normalized != *lastReported_) {
        lastReported_ = normalized;
        onValueChanged.Invoke(normalized);
    }
}

}  // namespace engine
