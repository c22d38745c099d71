/*
 * Keeps the tree's ownership, active flags and component links in step. Parents own children
 * through unique_ptr and children point back with plain pointers, so a move takes the owning
 * pointer out of one list and puts it in another. SetParent and SetActive mark the layout dirty,
 * recompute activeInHierarchy_ for the whole subtree and then hand that subtree to the scene.
 */
#include "engine/core/GameObject.h"

#include <algorithm>
#include <cassert>

#include "engine/core/Scene.h"

namespace engine {

GameObject::GameObject(Scene& scene, std::string name) : scene_(scene), name_(std::move(name)) {}

// Children go before components so that nothing below outlives what it may point at above.
GameObject::~GameObject() {
    // Cleared before anything is torn down, so token holders already see this object as gone while
    // its children and components are being deleted. The flag itself lives on as long as a token
    // does.
    if (alive_) {
        *alive_ = false;
    }
    children_.clear();
    components_.clear();
}

std::shared_ptr<const bool> GameObject::AliveToken() const {
    if (!alive_) {
        alive_ = std::make_shared<bool>(true);
    }
    return alive_;
}

std::size_t GameObject::SiblingIndex() const {
    if (parent_ == nullptr) {
        return 0;
    }
    const auto& siblings = parent_->children_;
    auto it =
        std::find_if(siblings.begin(), siblings.end(), [this](const auto& c) { return c.get() == this; });
    return static_cast<std::size_t>(it - siblings.begin());
}

void GameObject::SetParent(GameObject& parent) {
    assert(parent_ != nullptr && "the scene root cannot be moved");
    assert(&parent.scene_ == &scene_ && "objects stay in their scene");
    assert(&parent != this && !parent.IsDescendantOf(*this) && "an object cannot go below itself");
    // Holds the only owning pointer while the object is in neither list; dropping it would delete
    // the object and its subtree.
    std::unique_ptr<GameObject> self = DetachFromParent();
    parent_ = &parent;
    parent.children_.push_back(std::move(self));
    scene_.MarkLayoutDirty();
    // Needs the new parent_ in place, since the active state is derived from it.
    RefreshActiveInHierarchy();
}

void GameObject::SetAsLastSibling() {
    if (parent_ == nullptr) {
        return;
    }
    auto& siblings = parent_->children_;
    auto it =
        std::find_if(siblings.begin(), siblings.end(), [this](const auto& c) { return c.get() == this; });
    // Moves this object to the end and keeps the others in order: moving B in A, B, C, D gives A,
    // C, D, B.
    std::rotate(it, it + 1, siblings.end());
    scene_.MarkLayoutDirty();
}

bool GameObject::IsDescendantOf(const GameObject& ancestor) const {
    for (const GameObject* p = parent_; p != nullptr; p = p->parent_) {
        if (p == &ancestor) {
            return true;
        }
    }
    return false;
}

GameObject* GameObject::FindChild(std::string_view name) const {
    for (const auto& child : children_) {
        if (child->name_ == name) {
            return child.get();
        }
    }
    return nullptr;
}

GameObject* GameObject::Find(std::string_view path) const {
    const GameObject* current = this;
    while (!path.empty()) {
        std::size_t slash = path.find('/');
        std::string_view part = path.substr(0, slash);
        // Empty parts are skipped, so "Panel//Ok/" finds the same object as "Panel/Ok", and an
        // empty path returns this object.
        if (!part.empty()) {
            current = current->FindChild(part);
            if (current == nullptr) {
                return nullptr;
            }
        }
        path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
    }
    return const_cast<GameObject*>(current);
}

GameObject& GameObject::CreateChild(std::string name) {
    return scene_.CreateObject(std::move(name), *this);
}

void GameObject::SetActive(bool active) {
    if (activeSelf_ == active) {
        return;
    }
    activeSelf_ = active;
    scene_.MarkLayoutDirty();
    RefreshActiveInHierarchy();
}

bool GameObject::IsBeingDestroyed() const {
    // The request is flagged only on the object it was made for, so descendants learn of it by
    // walking up.
    for (const GameObject* p = this; p != nullptr; p = p->parent_) {
        if (p->destroyRequested_) {
            return true;
        }
    }
    return false;
}

void GameObject::Attach(std::unique_ptr<Component> component) {
    // Set before the scene hears of the component, because its accessors reach the scene through
    // this pointer.
    component->object_ = this;
    Component& attached = *component;
    components_.push_back(std::move(component));
    scene_.ComponentAdded(attached);
}

void GameObject::RefreshActiveInHierarchy() {
    std::vector<GameObject*> subtree;
    CollectSubtree(subtree);
    for (GameObject* object : subtree) {
        // CollectSubtree lists parents first, so the parent's flag is already up to date here. An
        // object whose own flag is on still becomes inactive below an inactive parent.
        bool parentActive = object->parent_ == nullptr || object->parent_->activeInHierarchy_;
        object->activeInHierarchy_ = parentActive && object->activeSelf_;
    }
    // Called after the loop, so the scene meets a subtree whose flags are all final.
    scene_.RefreshEnabledStates(subtree);
}

void GameObject::CollectSubtree(std::vector<GameObject*>& out) {
    out.push_back(this);
    for (auto& child : children_) {
        child->CollectSubtree(out);
    }
}

std::unique_ptr<GameObject> GameObject::DetachFromParent() {
    auto& siblings = parent_->children_;
    auto it =
        std::find_if(siblings.begin(), siblings.end(), [this](const auto& c) { return c.get() == this; });
    assert(it != siblings.end());
    // Take ownership before erasing the slot, or the erase would delete this object.
    std::unique_ptr<GameObject> self = std::move(*it);
    siblings.erase(it);
    parent_ = nullptr;
    return self;
}

}  // namespace engine
