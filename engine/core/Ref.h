#pragma once
// A reference to a scene object or a component that can tell when its target is gone, so a holder
// never touches a deleted object (nor a new one at the same address). Targets are deleted at the
// end of the frame in which Scene::Destroy was called; until then Get() still answers them.
// Cheap to copy; main thread only.
#include <memory>
#include <type_traits>

#include "engine/core/GameObject.h"

namespace engine {

template <typename T>
class Ref {
    static_assert(std::is_base_of_v<GameObject, T> || std::is_base_of_v<Component, T>,
                  "Ref holds scene objects and components");

public:
    Ref() = default;
    Ref(T& target) : target_(&target), alive_(ObjectOf(target).AliveToken()) {}  // NOLINT: implicit

    // The target, or nullptr once it has been deleted (or for an empty Ref).
    T* Get() const { return alive_ && *alive_ ? target_ : nullptr; }
    T* operator->() const { return Get(); }
    explicit operator bool() const { return Get() != nullptr; }
    void Reset() { *this = Ref(); }

private:
    static const GameObject& ObjectOf(const T& target) {
        if constexpr (std::is_base_of_v<GameObject, T>) {
            return target;
        } else {
            return target.GetGameObject();
        }
    }

    T* target_ = nullptr;
    std::shared_ptr<const bool> alive_;
};

}  // namespace engine
