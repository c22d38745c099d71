/*
 * Searches a widget's components and children for its pointer handler or a matching label, leaving
 * out nested widgets.
 */
#include "engine/ui/UiQueries.h"

#include "engine/core/GameObject.h"
#include "engine/ui/Label.h"
#include "engine/ui/PointerHandler.h"

namespace engine {

PointerHandler* OwnPointerHandler(const GameObject& object) {
    for (std::size_t i = 0; i < object.ComponentCount(); ++i) {
        Component& component = object.GetComponentAt(i);
        if (auto* handler = dynamic_cast<PointerHandler*>(&component);
            handler != nullptr && component.Enabled()) {
            return handler;
        }
    }
    return nullptr;
}

namespace {

// Depth first: an object's own labels come before those of its children. The root is exempt from
// the handler test, since a button would otherwise never find its own text. A disabled handler
// does not close off its subtree, because OwnPointerHandler passes over it.
Label* Search(const GameObject& object, const std::function<bool(Label&)>& match, bool isRoot) {
    if (!object.ActiveInHierarchy() || (!isRoot && OwnPointerHandler(object) != nullptr)) {
        return nullptr;
    }
    for (std::size_t i = 0; i < object.ComponentCount(); ++i) {
        if (auto* label = dynamic_cast<Label*>(&object.GetComponentAt(i));
            label != nullptr && match(*label)) {
            return label;
        }
    }
    for (std::size_t i = 0; i < object.ChildCount(); ++i) {
        if (Label* found = Search(object.GetChild(i), match, false)) {
            return found;
        }
    }
    return nullptr;
}

}  // namespace

Label* FindOwnLabel(const GameObject& object, const std::function<bool(Label&)>& match) {
    return Search(object, match, true);
}

}  // namespace engine
