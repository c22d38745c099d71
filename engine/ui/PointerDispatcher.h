#pragma once
// Turns the scene's Input into pointer events for the widgets, once per frame: finds the topmost
// element under the pointer (respecting clips and draw order; a raycast-target graphic with no
// handler above it blocks), sends presses and clicks to the nearest PointerHandler at or above it,
// turns a press that moves further than `dragThreshold` into a drag of the nearest DragHandler
// (no click follows then), sends the wheel to the nearest ScrollHandler and keeps the keyboard
// focus on the last pressed SelectHandler. Put it on the first object of the scene (the canvas)
// so it runs before the widgets' own Update. Main thread only.
#include <optional>
#include <typeinfo>

#include "engine/core/Component.h"
#include "engine/gfx/PixelRect.h"
#include "engine/ui/PointerHandler.h"

namespace engine {

class GameObject;

// What lies under a point: the object hit and the handlers events would go to.
struct PointerTarget {
    GameObject* hit = nullptr;  // topmost catching object, null over empty space
    GameObject* handlerObject = nullptr;
    PointerHandler* handler = nullptr;
    DragHandler* drag = nullptr;
    ScrollHandler* scroll = nullptr;
};

class PointerDispatcher : public Component {
public:
    float dragThreshold = 10;  // canvas units the pointer moves before a press becomes a drag

    // Hit test as the dispatcher does it, for the scripted driver and tests.
    static PointerTarget TargetAt(Scene& scene, PixelPoint point);

    SelectHandler* Selected() const { return selected_.handler; }
    // Moves the keyboard focus (null clears it), telling the old and new holder.
    void Select(SelectHandler* handler);

protected:
    void Update() override;
    void OnDisable() override;

private:
    void PointerDown(PixelPoint at);
    void PointerMoved(PixelPoint at);
    void PointerUp(PixelPoint at);
    void Hover(PixelPoint at);
    // Drops every handler whose component has gone or is going, since objects are deleted at
    // the end of a frame and a stored pointer would otherwise dangle.
    void ForgetDeparted();

    // A handler with the component it is, kept to check later that the component still exists
    // without touching the handler.
    template <typename T>
    struct Held {
        T* handler = nullptr;
        const Component* component = nullptr;
        const std::type_info* type = nullptr;
        static Held Of(T* h) {
            const Component* c = h == nullptr ? nullptr : dynamic_cast<const Component*>(h);
            return Held{h, c, c == nullptr ? nullptr : &typeid(*c)};
        }
        explicit operator bool() const { return handler != nullptr; }
        T* operator->() const { return handler; }
    };
    struct Press {
        PixelPoint start;
        PixelPoint last;
        Held<PointerHandler> handler;  // empty when the press went to nothing that accepts it
        Held<DragHandler> drag;
        bool dragging = false;
    };
    std::optional<Press> press_;
    Held<PointerHandler> hovered_;
    Held<SelectHandler> selected_;
};

}  // namespace engine
