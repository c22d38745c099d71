#pragma once
// What a component implements to take part in pointer handling. A component that also derives
// from one of these interfaces receives the PointerDispatcher's events for its object: presses
// and clicks go to the nearest PointerHandler at or above the object hit, drags to the nearest
// DragHandler, wheel turns to the nearest ScrollHandler, focus to a SelectHandler. A
// PointerListener hears the presses a PointerHandler takes on its path. Main thread only.
#include "engine/gfx/PixelRect.h"

namespace engine {

struct PointerEvent {
    PixelPoint position;       // where the pointer is now, surface pixels
    PixelPoint pressPosition;  // where the press began
    PixelPoint delta;          // movement since the previous event of this press
};

class PointerHandler {
public:
    virtual ~PointerHandler() = default;
    // False while the element shows but does not respond (a button that is not interactable).
    // It still takes the press, so what lies behind it is not tapped.
    virtual bool AcceptsPointer() const { return true; }
    virtual void OnPointerEnter() {}
    virtual void OnPointerExit() {}
    virtual void OnPointerDown(const PointerEvent& /*event*/) {}
    // Also sent when a press turns into a drag; no click follows then.
    virtual void OnPointerUp(const PointerEvent& /*event*/) {}
    // A press and release on the same element without a drag in between.
    virtual void OnPointerClick(const PointerEvent& /*event*/) {}
};

// Hears the presses, releases and clicks that the PointerHandler at or above its object takes, when
// it sits on an object between the one hit and the handler's (both included): a vibration or a
// sound that goes with a control, beside the control's own handling. It takes nothing itself: it
// neither catches the pointer nor changes which handler a press goes to.
class PointerListener {
public:
    virtual ~PointerListener() = default;
    virtual void OnPointerDown(const PointerEvent& /*event*/) {}
    virtual void OnPointerUp(const PointerEvent& /*event*/) {}
    virtual void OnPointerClick(const PointerEvent& /*event*/) {}
};

class DragHandler {
public:
    virtual ~DragHandler() = default;
    virtual void OnBeginDrag(const PointerEvent& event) = 0;
    virtual void OnDrag(const PointerEvent& event) = 0;
    virtual void OnEndDrag(const PointerEvent& event) = 0;
};

class ScrollHandler {
public:
    virtual ~ScrollHandler() = default;
    // `notches` > 0 when the wheel turns away from the user (towards the start of the content).
    virtual void OnScroll(const PointerEvent& event, float notches) = 0;
};

// An element that can hold the keyboard focus (an input field).
class SelectHandler {
public:
    virtual ~SelectHandler() = default;
    virtual void OnSelect() = 0;
    virtual void OnDeselect() = 0;
};

}  // namespace engine
