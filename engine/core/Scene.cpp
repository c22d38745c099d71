/*
 * Owns the object tree and drives the life of its components from Awake to OnDestroy. Step runs a
 * frame in a fixed order: clock, pending starts, updates, tasks, tweens, deletions, a requested
 * rebuild, layout and the input reset. Creation takes effect at once, except that components added
 * inside a BuildScope awake when the outermost scope closes. Destruction is queued and carried out
 * late in the frame, so raw pointers held by the earlier passes stay usable. Layout is lazy,
 * driven by a dirty flag and the screen's version.
 */
#include "engine/core/Scene.h"

#include <algorithm>
#include <cassert>
#include <exception>
#include <iterator>

#include <spdlog/spdlog.h>

#include "engine/core/Canvas.h"

namespace engine {

namespace {

// Runs one hook of `component`; an exception is logged with the hook and object names and stops
// there, so one faulty component cannot break the frame for the others.
template <typename F>
void Guarded(const Component& component, const char* hook, F&& call) {
    try {
        call();
    } catch (const std::exception& e) {
        spdlog::error("{} of a component on \"{}\" threw: {}", hook, component.GetGameObject().Name(),
                      e.what());
    } catch (...) {
        spdlog::error("{} of a component on \"{}\" threw", hook, component.GetGameObject().Name());
    }
}

}  // namespace

Scene::BuildScope::BuildScope(Scene& scene) : scene_(scene) {
    ++scene_.buildDepth_;
}

Scene::BuildScope::~BuildScope() {
    // Only the outermost scope flushes, so every Awake sees the whole built tree, nested templates
    // included.
    if (--scene_.buildDepth_ == 0) {
        scene_.FlushAwakes();
    }
}

Scene::Scene() : root_(std::make_unique<GameObject>(*this, "Root")) {
    // A fresh transform is 100 x 100; the root has no parent to fill, so zeroing its delta leaves
    // an empty rectangle at the origin.
    root_->GetTransform().SetSizeDelta({});
    services_.Provide(clock_);
    services_.Provide(tasks_);
    services_.Provide(tweens_);
    services_.Provide(input_);
    services_.Provide(screen_);
    services_.Provide(random_);
    services_.Provide(application_);
    services_.Provide(*this);
}

Scene::~Scene() {
    // Done in the destructor's body so that OnDisable and OnDestroy hooks run while the scene's
    // members still exist.
    Clear();
    tasks_.CancelAll();
}

GameObject& Scene::CreateObject(std::string name) {
    return CreateObject(std::move(name), *root_);
}

GameObject& Scene::CreateObject(std::string name, GameObject& parent) {
    auto object = std::make_unique<GameObject>(*this, std::move(name));
    GameObject& created = *object;
    created.parent_ = &parent;
    // Copied at creation so that a component added under an inactive parent gets no OnEnable yet.
    created.activeInHierarchy_ = parent.activeInHierarchy_;
    parent.children_.push_back(std::move(object));
    MarkLayoutDirty();
    return created;
}

GameObject& Scene::Instantiate(const Template& recipe) {
    return Instantiate(recipe, *root_);
}

GameObject& Scene::Instantiate(const Template& recipe, GameObject& parent) {
    assert(recipe.Valid() && "instantiating an empty template");
    BuildScope scope(*this);
    GameObject& made = recipe.build_(parent);
    assert(made.GetParent() == &parent && "a template builds one child of the given parent");
    return made;
}

void Scene::Destroy(GameObject& object) {
    assert(&object != root_.get() && "the scene root cannot be destroyed");
    if (object.IsBeingDestroyed()) {
        return;
    }
    object.destroyRequested_ = true;
    destroyQueue_.push_back(&object);
}

void Scene::Step(double unscaledDelta) {
    assert(!inFrame_ && "frames do not nest");
    inFrame_ = true;
    // Cleared before any hook runs, so NextWake sees the requests made during this frame or after
    // it.
    frameRequest_ = FrameWake{};
    clock_.Tick(unscaledDelta);
    RunPendingStarts();
    RunUpdates();
    tasks_.ResumeAll();
    tweens_.Advance();
    FlushDestroys();
    inFrame_ = false;
    // Rebuilding deletes every object, so it waits until the passes above have stopped walking
    // them.
    if (reloadRequested_) {
        Rebuild();
    }
    LayoutIfNeeded();
    // Last, so that hooks, tasks and a rebuild can still read this frame's input.
    input_.EndFrame();
}

void Scene::RequestFrameAt(double unscaledTime) {
    // Turns an absolute time into a wait: at 10 s, a request for 12.5 s becomes 2.5 s.
    frameRequest_.Merge(FrameWake::In(unscaledTime - clock_.UnscaledTime()));
}

FrameWake Scene::NextWake() const {
    // Components of inactive objects wait in `unstarted_` until they are enabled; only those that
    // can start need a frame.
    const bool startsPending = std::any_of(unstarted_.begin(), unstarted_.end(),
                                           [](const Component* c) { return c->notifiedEnabled_; });
    if (reloadRequested_ || startsPending || !destroyQueue_.empty() || tweens_.RunningCount() > 0) {
        return FrameWake::Now();
    }
    FrameWake wake = frameRequest_;
    wake.Merge(tasks_.NextWake());
    return wake;
}

void Scene::SendApplicationFocus(bool hasFocus) {
    // Works on a snapshot because a hook may add objects or components; the check in the loop then
    // skips those an earlier hook disabled.
    std::vector<Component*> targets;
    CollectActiveComponents(*root_, targets);
    for (Component* component : targets) {
        if (component->notifiedEnabled_) {
            Guarded(*component, "OnApplicationFocus", [&] { component->OnApplicationFocus(hasFocus); });
        }
    }
}

void Scene::Load(Builder builder) {
    assert(!inFrame_ && "load between frames; use RequestReload inside one");
    // Kept after the first build, since a later reload runs it again.
    builder_ = std::move(builder);
    Rebuild();
}

void Scene::ForceLayout() {
    if (screen_.Version() != screenVersion_) {
        screenVersion_ = screen_.Version();
        // Inactive canvases are refreshed too: the version is recorded once, so they would
        // otherwise miss this change when activated later.
        for (Canvas* canvas : FindComponents<Canvas>(Include::Inactive)) {
            canvas->Refresh();
        }
    }
    layoutDirty_ = false;
    std::vector<GameObject*> order;
    // The order must put parents before children, as ComputeWorld reads the parent's freshly
    // computed results.
    root_->CollectSubtree(order);
    for (GameObject* object : order) {
        const GameObject* parent = object->GetParent();
        object->GetTransform().ComputeWorld(parent == nullptr ? nullptr : &parent->GetTransform());
    }
}

void Scene::LayoutIfNeeded() {
    if (layoutDirty_ || screen_.Version() != screenVersion_) {
        ForceLayout();
    }
}

void Scene::ComponentAdded(Component& component) {
    if (buildDepth_ > 0) {
        pendingAwake_.push_back(&component);
    } else {
        Awaken(component);
    }
}

void Scene::Awaken(Component& component) {
    component.awoken_ = true;
    Guarded(component, "Awake", [&] { component.Awake(); });
    // Queued even when disabled or inactive; RunPendingStarts holds it back until it is enabled.
    // OnEnable therefore comes after Awake and before Start.
    unstarted_.push_back(&component);
    RefreshEnabledState(component);
}

void Scene::FlushAwakes() {
    // An Awake may build another template; its own scope then flushes its own batch.
    while (!pendingAwake_.empty()) {
        std::vector<Component*> batch;
        batch.swap(pendingAwake_);
        for (Component* component : batch) {
            Awaken(*component);
        }
    }
}

void Scene::RefreshEnabledState(Component& component) {
    bool wanted = component.awoken_ && component.enabled_ && !component.destroyed_ &&
                  component.object_->activeInHierarchy_;
    if (wanted == component.notifiedEnabled_) {
        return;
    }
    // Stored before the hook runs, so a nested call that finds the same state returns at once and
    // the hooks strictly alternate.
    component.notifiedEnabled_ = wanted;
    if (wanted) {
        Guarded(component, "OnEnable", [&] { component.OnEnable(); });
    } else {
        Guarded(component, "OnDisable", [&] { component.OnDisable(); });
    }
}

void Scene::RefreshEnabledStates(const std::vector<GameObject*>& objects) {
    for (GameObject* object : objects) {
        // Index loop: a hook may add components to this object.
        for (std::size_t i = 0; i < object->components_.size(); ++i) {
            RefreshEnabledState(*object->components_[i]);
        }
    }
}

void Scene::RunPendingStarts() {
    // A Start may add components; those awake at once and start in this same pass.
    std::vector<Component*> waiting;
    while (!unstarted_.empty()) {
        std::vector<Component*> batch;
        batch.swap(unstarted_);
        for (Component* component : batch) {
            if (!component->notifiedEnabled_) {
                waiting.push_back(component);
                continue;
            }
            component->started_ = true;
            Guarded(*component, "Start", [&] { component->Start(); });
        }
    }
    // The loop ends only with `unstarted_` empty, so this overwrites nothing; the held-back
    // components are tried again next frame.
    unstarted_ = std::move(waiting);
}

void Scene::RunUpdates() {
    frameList_.clear();
    // Collected after the starts, so components that began this frame are updated in it, while
    // those added by an Update wait for the next frame.
    CollectActiveComponents(*root_, frameList_);
    for (Component* component : frameList_) {
        // Skip what an earlier Update in this frame disabled or deactivated.
        if (component->notifiedEnabled_ && component->started_) {
            Guarded(*component, "Update", [&] { component->Update(); });
        }
    }
}

void Scene::CollectActiveComponents(GameObject& object, std::vector<Component*>& out) const {
    if (!object.activeInHierarchy_) {
        return;
    }
    for (auto& component : object.components_) {
        if (component->notifiedEnabled_) {
            out.push_back(component.get());
        }
    }
    for (auto& child : object.children_) {
        CollectActiveComponents(*child, out);
    }
}

void Scene::FlushDestroys() {
    // Hooks may ask for more destroys, or move objects; work in rounds until nothing is left.
    auto keepOutermost = [](std::vector<GameObject*>& batch) {
        std::erase_if(batch, [](GameObject* object) {
            return object->GetParent() != nullptr && object->GetParent()->IsBeingDestroyed();
        });
    };
    while (!destroyQueue_.empty()) {
        std::vector<GameObject*> batch;
        batch.swap(destroyQueue_);
        // A dying parent takes its subtree along, so objects below one are dropped from the batch.
        keepOutermost(batch);
        for (GameObject* object : batch) {
            RunDestroyHooks(*object);
        }
        // Checked again because a hook may have moved an object under another dying one; deleting
        // both separately would free it twice.
        keepOutermost(batch);
        Delete(batch);
    }
}

void Scene::RunDestroyHooks(GameObject& object) {
    std::vector<GameObject*> subtree;
    object.CollectSubtree(subtree);
    std::vector<Component*> dying;
    for (GameObject* member : subtree) {
        for (auto& component : member->components_) {
            // The flag keeps a component from getting its destroy hooks twice when its object
            // turns up in a later round.
            if (!component->destroyed_) {
                component->destroyed_ = true;
                dying.push_back(component.get());
            }
        }
    }
    // Every OnDisable in the subtree runs before the first OnDestroy.
    for (Component* component : dying) {
        RefreshEnabledState(*component);
    }
    for (Component* component : dying) {
        // A component still waiting for its Awake gets no OnDestroy.
        if (component->awoken_) {
            Guarded(*component, "OnDestroy", [&] { component->OnDestroy(); });
        }
    }
}

void Scene::Delete(const std::vector<GameObject*>& outermost) {
    // One pass over tasks, tweens and each parent's children for the whole batch, so that
    // clearing a long list stays linear.
    std::vector<GameObject*> objects;
    for (GameObject* object : outermost) {
        object->CollectSubtree(objects);
    }
    std::vector<const Component*> components;
    bool anyUnstarted = false;
    for (GameObject* member : objects) {
        for (auto& component : member->components_) {
            components.push_back(component.get());
            anyUnstarted = anyUnstarted || !component->started_;
        }
    }
    // Tasks and tweens let go of these components and objects before the memory is freed below.
    tasks_.CancelOwnedBy(components);
    tweens_.ForgetTargets(objects);
    // A started component has already left both waiting lists, so the sort and search are needed
    // only if some have not started.
    if (anyUnstarted) {
        std::sort(components.begin(), components.end());
        auto listed = [&components](Component* c) {
            return std::binary_search(components.begin(), components.end(), c);
        };
        std::erase_if(unstarted_, listed);
        std::erase_if(pendingAwake_, listed);
    }

    std::vector<GameObject*> parents;
    for (GameObject* object : outermost) {
        object->deleting_ = true;
        if (std::find(parents.begin(), parents.end(), object->parent_) == parents.end()) {
            parents.push_back(object->parent_);
        }
    }
    std::vector<std::unique_ptr<GameObject>> owned;
    owned.reserve(outermost.size());
    for (GameObject* parent : parents) {
        auto& children = parent->children_;
        // Stable, so the remaining siblings keep their order: A, B, C, D without B and D leaves A,
        // C.
        auto kept = std::stable_partition(children.begin(), children.end(),
                                          [](const auto& child) { return !child->deleting_; });
        std::move(kept, children.end(), std::back_inserter(owned));
        children.erase(kept, children.end());
    }
    MarkLayoutDirty();
    // The objects are freed only here, after each parent's child list is whole again.
    owned.clear();
}

void Scene::Clear() {
    for (std::size_t i = 0; i < root_->ChildCount(); ++i) {
        // Destroy only queues, so the child list does not shrink under the index.
        Destroy(root_->GetChild(i));
    }
    FlushDestroys();
}

void Scene::Rebuild() {
    // Reset first, so a reload requested while clearing or building is kept for the next frame.
    reloadRequested_ = false;
    Clear();
    // Clear ended the tasks owned by deleted components; this ends the rest before the builder
    // starts new ones.
    tasks_.CancelAll();
    tweens_.Clear();
    if (builder_) {
        BuildScope scope(*this);
        builder_(*this);
    }
    MarkLayoutDirty();
}

}  // namespace engine
