/*
 * Turns each frame's pointer state into calls on the components under the pointer: press, drag,
 * click, hover, wheel and selection. TargetAt finds the object hit and the nearest handlers at or
 * above it; Update then runs down, move and up in that order, with press_ carrying the gesture
 * from one frame to the next. Callbacks may remove objects, so components remembered between calls
 * are wrapped in Held, which tests false once the object has gone.
 */
#include "engine/ui/PointerDispatcher.h"

#include <cmath>

#include "engine/core/GameObject.h"
#include "engine/core/Input.h"
#include "engine/core/Scene.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/Label.h"
#include "engine/ui/ScreenSpace.h"
#include "engine/ui/UiTree.h"

namespace engine {

namespace {

// The first enabled component of type T at or above `object`.
template <typename T>
T* NearestAbove(GameObject* object, GameObject** found = nullptr) {
    // Starts at the object itself and takes the nearest match; found is written only when there is
    // one.
    for (GameObject* o = object; o != nullptr; o = o->GetParent()) {
        for (std::size_t i = 0; i < o->ComponentCount(); ++i) {
            Component& component = o->GetComponentAt(i);
            if (auto* match = dynamic_cast<T*>(&component); match != nullptr && component.Enabled()) {
                if (found != nullptr) {
                    *found = o;
                }
                return match;
            }
        }
    }
    return nullptr;
}

bool Catches(const GameObject& object) {
    for (std::size_t i = 0; i < object.ComponentCount(); ++i) {
        Component& component = object.GetComponentAt(i);
        if (!component.Enabled()) {
            continue;
        }
        if (auto* graphic = dynamic_cast<Graphic*>(&component);
            graphic != nullptr && graphic->GetRaycastTarget() == RaycastTarget::Catch) {
            return true;
        }
        // A handler catches the pointer even on an object that has no graphic to catch it.
        if (dynamic_cast<PointerHandler*>(&component) != nullptr ||
            dynamic_cast<DragHandler*>(&component) != nullptr ||
            dynamic_cast<ScrollHandler*>(&component) != nullptr) {
            return true;
        }
    }
    return false;
}

bool LinkAreaContains(const UiNode& node, PixelPoint point) {
    auto* label = node.object.GetComponent<Label>();
    return label != nullptr && label->Enabled() && label->LinkAt(point, node.placement).has_value();
}

bool IsAtOrAbove(const GameObject& ancestor, const GameObject& object) {
    for (const GameObject* o = &object; o != nullptr; o = o->GetParent()) {
        if (o == &ancestor) {
            return true;
        }
    }
    return false;
}

float Distance(PixelPoint a, PixelPoint b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}

}  // namespace

PointerTarget PointerDispatcher::TargetAt(Scene& scene, PixelPoint point) {
    PointerTarget target;
    GameObject* link = nullptr;
    WalkVisible(scene, [&](const UiNode& node) {
        if (!Catches(node.object)) {
            return WalkStep::Descend;
        }
        if (node.VisibleRect().Contains(point)) {
            // Each later match replaces the earlier one, so the last node visited that contains
            // the point wins.
            target.hit = &node.object;
        } else if (node.clip.Contains(point) && LinkAreaContains(node, point)) {
            link = &node.object;
        }
        return WalkStep::Descend;
    });
    // A link's tap area may reach past its label's rectangle; there it takes the tap from what
    // lies behind the label (its panel), never from a widget beside it.
    if (link != nullptr && (target.hit == nullptr || IsAtOrAbove(*target.hit, *link))) {
        target.hit = link;
    }
    if (target.hit != nullptr) {
        // Looked up separately, so a press on a button inside a scrolling list can have the button
        // as its handler and the list as its drag target.
        target.handler = NearestAbove<PointerHandler>(target.hit, &target.handlerObject);
        target.drag = NearestAbove<DragHandler>(target.hit);
        target.scroll = NearestAbove<ScrollHandler>(target.hit);
    }
    return target;
}

void PointerDispatcher::Select(SelectHandler* handler) {
    if (selected_ && handler == selected_.handler) {
        return;
    }
    if (!selected_ && handler == nullptr) {
        return;
    }
    // The new selection is in place before either callback runs, so code called from OnDeselect
    // already finds it. The old handler is told first, which ends one field's editing before the
    // next one's begins.
    Held<SelectHandler> old = selected_;
    selected_ = Held<SelectHandler>::Of(handler);
    if (old) {
        old->OnDeselect();
    }
    if (selected_) {
        selected_->OnSelect();
    }
}

void PointerDispatcher::Update() {
    ForgetDeparted();
    Input& input = GetScene().GetInput();
    PixelPoint position{input.PointerPosition().x, input.PointerPosition().y};
    if (input.PointerWentDown()) {
        // The press position, not the current one: a fast swipe may have left its target within
        // the frame. A tap that fits into one frame passes through all three steps below.
        Vec2 start = input.PointerPressPosition();
        PointerDown(PixelPoint{start.x, start.y});
    }
    // The frame of the release moves first as well, so the last stretch of a drag reaches OnDrag
    // before OnEndDrag, and the delta given at the release is zero.
    if (press_ && (input.PointerHeld() || input.PointerWentUp())) {
        PointerMoved(position);
    }
    if (press_ && input.PointerWentUp()) {
        PointerUp(position);
    }
    // Hover follows the pointer; a pointer that rests is not searched for again every frame.
    if (!input.PointerHeld() && (!(input.PointerDelta() == Vec2{}) || input.PointerWentUp())) {
        Hover(position);
    }
    if (input.WheelDelta() != 0) {
        if (ScrollHandler* scroll = TargetAt(GetScene(), position).scroll) {
            scroll->OnScroll(PointerEvent{position, position, {}}, input.WheelDelta());
        }
    }
}

void PointerDispatcher::OnDisable() {
    press_.reset();
    hovered_ = {};
}

void PointerDispatcher::PointerDown(PixelPoint at) {
    PointerTarget target = TargetAt(GetScene(), at);
    Press press;
    press.start = at;
    press.last = at;
    press.drag = Held<DragHandler>::Of(target.drag);
    PointerEvent event{at, at, {}};
    // A handler that does not accept the pointer gets no press, but the drag target above is kept,
    // so a list can still be dragged by such a button.
    if (target.handler != nullptr && target.handler->AcceptsPointer()) {
        press.handler = Held<PointerHandler>::Of(target.handler);
        press.listeners = ListenersOnPath(target.hit, target.handlerObject);
        press.handler->OnPointerDown(event);
        Tell(press.listeners, [&](PointerListener& l) { l.OnPointerDown(event); });
    }
    press_ = press;
    // Must follow OnPointerDown, since InputField::OnSelect relies on the caret being placed by
    // then. A press on something that is no SelectHandler passes null and so takes the selection
    // away.
    Select(dynamic_cast<SelectHandler*>(press.handler.handler));
}

void PointerDispatcher::PointerMoved(PixelPoint at) {
    Press& press = *press_;
    PointerEvent event{at, press.start, at - press.last};
    float threshold = dragThreshold * PixelsPerUnit(GetScene());
    // Distance is a straight line from the start, so small movements to and fro do not add up. A
    // threshold of 20 units at 0.5 pixels per unit is 10 pixels: exactly 10 is still a tap, 10.5
    // is a drag.
    if (!press.dragging && press.drag && Distance(at, press.start) > threshold) {
        press.dragging = true;
        if (press.handler) {
            press.handler->OnPointerUp(event);  // the press becomes a drag: no click
            press.handler = {};
            Tell(press.listeners, [&](PointerListener& l) { l.OnPointerUp(event); });
            press.listeners.clear();
        }
        press.drag->OnBeginDrag(event);
    }
    // The move that begins a drag is also its first OnDrag, with a delta that covers the step
    // since press.last, not the whole way from the start.
    if (press.dragging && press.drag && !(event.delta == PixelPoint{})) {
        press.drag->OnDrag(event);
    }
    press.last = at;
}

void PointerDispatcher::PointerUp(PixelPoint at) {
    // A copy, with press_ already cleared, so that a callback that disables the dispatcher does
    // not take the press away from the calls that follow.
    Press press = *press_;
    press_.reset();
    PointerEvent event{at, press.start, at - press.last};
    if (press.dragging) {
        if (press.drag) {
            press.drag->OnEndDrag(event);
        }
        return;
    }
    if (!press.handler) {
        return;
    }
    press.handler->OnPointerUp(event);
    Tell(press.listeners, [&](PointerListener& l) { l.OnPointerUp(event); });
    // A click needs the release to find the same handler as the press. The handle is tested again
    // because OnPointerUp may have removed the object, and acceptance because it may have changed
    // since the press.
    if (press.handler && TargetAt(GetScene(), at).handler == press.handler.handler &&
        press.handler->AcceptsPointer()) {
        press.handler->OnPointerClick(event);
        Tell(press.listeners, [&](PointerListener& l) { l.OnPointerClick(event); });
    }
}

std::vector<PointerDispatcher::Held<PointerListener>> PointerDispatcher::ListenersOnPath(
    GameObject* hit, GameObject* handlerObject) {
    std::vector<Held<PointerListener>> listeners;
    if (handlerObject == nullptr) {
        return listeners;
    }
    for (GameObject* o = hit; o != nullptr; o = o->GetParent()) {
        for (std::size_t i = 0; i < o->ComponentCount(); ++i) {
            Component& component = o->GetComponentAt(i);
            if (auto* listener = dynamic_cast<PointerListener*>(&component);
                listener != nullptr && component.Enabled()) {
                listeners.push_back(Held<PointerListener>::Of(listener));
            }
        }
        // The handler's own object is the last one searched: listeners from the hit object up to
        // it are told, innermost first, and those further up are not.
        if (o == handlerObject) {
            break;
        }
    }
    return listeners;
}

// A listener whose object went during an earlier call of the same event is skipped.
template <typename Call>
void PointerDispatcher::Tell(const std::vector<Held<PointerListener>>& listeners, Call call) {
    for (const Held<PointerListener>& listener : listeners) {
        if (listener) {
            call(*listener.handler);
        }
    }
}

void PointerDispatcher::Hover(PixelPoint at) {
    PointerHandler* now = TargetAt(GetScene(), at).handler;
    // With a live hover there is nothing to do if the handler is the same; with none, or one whose
    // object has gone, only if nothing is under the pointer now.
    if (hovered_ ? now == hovered_.handler : now == nullptr) {
        return;
    }
    if (hovered_) {
        hovered_->OnPointerExit();
    }
    hovered_ = Held<PointerHandler>::Of(now);
    if (hovered_) {
        hovered_->OnPointerEnter();
    }
}

void PointerDispatcher::ForgetDeparted() {
    // press_ itself stays when its handler has gone, as its drag target may still be there and is
    // owed an OnEndDrag at the release.
    if (press_) {
        ForgetIfDeparted(press_->handler);
        ForgetIfDeparted(press_->drag);
        std::erase_if(press_->listeners, [](const Held<PointerListener>& l) { return !l; });
    }
    ForgetIfDeparted(hovered_);
    ForgetIfDeparted(selected_);
}

}  // namespace engine
