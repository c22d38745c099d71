#pragma once
// A node of the scene tree: a name, an ordered list of children (later children draw in front),
// an active flag, its layout rectangle and the components it owns. Objects are made by the Scene
// (CreateObject, Instantiate) and destroyed by it at the end of a frame (Scene::Destroy); the
// parent owns its children. Main thread only.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/RectTransform.h"

namespace engine {

class Scene;

// Whether a search also looks at objects that are not active in the hierarchy. (A component's
// own enabled flag does not matter to searches.)
enum class Include { ActiveOnly, Inactive };

class GameObject {
public:
    GameObject(Scene& scene, std::string name);  // use Scene::CreateObject
    ~GameObject();
    GameObject(const GameObject&) = delete;
    GameObject& operator=(const GameObject&) = delete;

    const std::string& Name() const { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }
    Scene& GetScene() const { return scene_; }
    RectTransform& GetTransform() { return transform_; }
    const RectTransform& GetTransform() const { return transform_; }

    // Tree. Only the scene's root has no parent.
    GameObject* GetParent() const { return parent_; }
    std::size_t ChildCount() const { return children_.size(); }
    GameObject& GetChild(std::size_t index) const { return *children_.at(index); }
    std::size_t SiblingIndex() const;
    // Moves this object under `parent` as its last child (in front of its siblings). Local layout
    // values are kept, not the position on screen.
    void SetParent(GameObject& parent);
    void SetAsLastSibling();
    bool IsDescendantOf(const GameObject& ancestor) const;
    // A direct child by name, or nullptr.
    GameObject* FindChild(std::string_view name) const;
    // A descendant by a path of names separated by '/', such as "Panel/Buttons/Ok".
    GameObject* Find(std::string_view path) const;
    GameObject& CreateChild(std::string name);

    // Activation. An object is active in the hierarchy when it and all its ancestors are active.
    bool ActiveSelf() const { return activeSelf_; }
    bool ActiveInHierarchy() const { return activeInHierarchy_; }
    void SetActive(bool active);
    // Scene::Destroy was called on this object or an ancestor; it goes at the end of the frame.
    bool IsBeingDestroyed() const;

    // Components. AddComponent constructs T from `args`, then runs Awake (deferred to the end of a
    // template or scene build) and OnEnable when active.
    template <typename T, typename... Args>
    T& AddComponent(Args&&... args) {
        auto component = std::make_unique<T>(std::forward<Args>(args)...);
        T& added = *component;
        Attach(std::move(component));
        return added;
    }
    template <typename T>
    T* GetComponent() const {
        for (const auto& component : components_) {
            if (auto* match = dynamic_cast<T*>(component.get())) {
                return match;
            }
        }
        return nullptr;
    }
    // The first T on this object or below, depth first in child order.
    template <typename T>
    T* GetComponentInChildren(Include include = Include::ActiveOnly) const {
        if (include == Include::ActiveOnly && !activeInHierarchy_) {
            return nullptr;
        }
        for (const auto& component : components_) {
            if (auto* match = dynamic_cast<T*>(component.get())) {
                return match;
            }
        }
        for (const auto& child : children_) {
            if (T* match = child->GetComponentInChildren<T>(include)) {
                return match;
            }
        }
        return nullptr;
    }
    template <typename T>
    void GetComponentsInChildren(std::vector<T*>& out, Include include = Include::ActiveOnly) const {
        if (include == Include::ActiveOnly && !activeInHierarchy_) {
            return;
        }
        for (const auto& component : components_) {
            if (auto* match = dynamic_cast<T*>(component.get())) {
                out.push_back(match);
            }
        }
        for (const auto& child : children_) {
            child->GetComponentsInChildren<T>(out, include);
        }
    }
    // True while this object exists; turns false when it is deleted. Used by Ref.
    std::shared_ptr<const bool> AliveToken() const;

    std::size_t ComponentCount() const { return components_.size(); }
    Component& GetComponentAt(std::size_t index) const { return *components_.at(index); }

private:
    friend class Scene;

    void Attach(std::unique_ptr<Component> component);
    void RefreshActiveInHierarchy();
    // This object and its descendants, parents first.
    void CollectSubtree(std::vector<GameObject*>& out);
    std::unique_ptr<GameObject> DetachFromParent();

    Scene& scene_;
    std::string name_;
    RectTransform transform_{*this};
    GameObject* parent_ = nullptr;
    std::vector<std::unique_ptr<GameObject>> children_;
    std::vector<std::unique_ptr<Component>> components_;
    bool activeSelf_ = true;
    bool activeInHierarchy_ = true;
    bool destroyRequested_ = false;
    bool deleting_ = false;                // being removed by the scene right now
    mutable std::shared_ptr<bool> alive_;  // made on the first AliveToken call
};

}  // namespace engine
