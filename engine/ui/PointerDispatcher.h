#pragma once
// Turns the scene's Input into pointer events for the widgets, once per frame: finds the topmost
// element under the pointer (honouring clips and draw order; a raycast-target graphic with no
// handler above it blocks; a catching label's links reach as far as their tap areas, over what
// lies behind the label), sends presses and clicks to the nearest PointerHandler at or above it,
// turns a press that moves further than `dragThreshold` into a drag of the nearest DragHandler
// (no click follows then), lets the PointerListeners on the path from the object hit to the
// handler's hear what the handler takes, sends the wheel to the nearest ScrollHandler and keeps the keyboard
// focus on the last pressed SelectHandler. Put it on the first object of the scene (the canvas)
// so it runs before the widgets' own Update. Main thread only.
#include <optional>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Ref.h"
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

    SelectHandler* Selected() const { return selected_ ? selected_.handler : nullptr; }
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
    // Drops every handler whose object has been deleted.
    void ForgetDeparted();

    // A handler with a reference to the component it is, which reads empty once the component's
    // object is deleted, so a stored handler is never called after its end.
    template <typename T>
    struct Held {
        // Spelled-out constructors rather than member initialisers: clang 14 cannot generate code
        // for assigning `{}` to a nested template that has them.
        Held() : handler(nullptr) {}
        Held(T* h, Ref<Component> c) : handler(h), component(std::move(c)) {}

        T* handler;
        Ref<Component> component;
        static Held Of(T* h) {
            auto* c = dynamic_cast<Component*>(h);
            return c == nullptr ? Held{} : Held{h, Ref<Component>(*c)};
        }
        explicit operator bool() const { return handler != nullptr && component; }
        T* operator->() const { return handler; }
    };
    template <typename T>
    static void ForgetIfDeparted(Held<T>& held) {
        if (!held) {
            held = {};
        }
    }
    // Every enabled PointerListener from `hit` up to `handlerObject`, nearest first.
    static std::vector<Held<PointerListener>> ListenersOnPath(GameObject* hit, GameObject* handlerObject);
    template <typename Call>
    static void Tell(const std::vector<Held<PointerListener>>& listeners, Call call);
    struct Press {
        PixelPoint start;
        PixelPoint last;
        Held<PointerHandler> handler;  // empty when the press went to nothing that accepts it
        Held<DragHandler> drag;
        std::vector<Held<PointerListener>> listeners;  // hear what `handler` takes
        bool dragging = false;
    };
    std::optional<Press> press_;
    Held<PointerHandler> hovered_;
    Held<SelectHandler> selected_;
};

}  // namespace engine
