#pragma once
// One screen's scene: the tree of objects under an invisible root, the frame step that drives
// their components, and the services they share. The scene owns the clock, timed tasks, tweens,
// input, screen size, random numbers and application state, and registers each of them in its
// Services; the host provides the rest (saved data, log, clipboard, URL opener).
// One frame (Step) = pending Starts, Update of every active component in tree order, the timed-task
// pass, the tween pass, then the destroys requested during the frame; then a reload if one was
// requested, layout, and the end of this frame's input events. Main thread only.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Application.h"
#include "engine/core/FrameClock.h"
#include "engine/core/FrameWake.h"
#include "engine/core/GameObject.h"
#include "engine/core/Input.h"
#include "engine/core/Random.h"
#include "engine/core/Screen.h"
#include "engine/core/Services.h"
#include "engine/core/TaskRunner.h"
#include "engine/core/Template.h"
#include "engine/core/TweenManager.h"

namespace engine {

class Scene {
public:
    // Fills an empty scene: creates the objects of the screen and wires their components.
    using Builder = std::function<void(Scene&)>;

    // While one is alive, Awake of new components waits; when the outermost ends, every waiting
    // component gets Awake (and OnEnable when active) in the order it was added.
    class BuildScope {
    public:
        explicit BuildScope(Scene& scene);
        ~BuildScope();
        BuildScope(const BuildScope&) = delete;
        BuildScope& operator=(const BuildScope&) = delete;

    private:
        Scene& scene_;
    };

    Scene();
    ~Scene();  // destroys every object as a frame's end would, then ends all tasks
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    // Objects.
    GameObject& Root() { return *root_; }
    GameObject& CreateObject(std::string name);  // under the root
    GameObject& CreateObject(std::string name, GameObject& parent);
    GameObject& Instantiate(const Template& recipe);  // under the root
    GameObject& Instantiate(const Template& recipe, GameObject& parent);
    // Removes `object` and everything below it at the end of the current frame: OnDisable and
    // OnDestroy run, their tasks and tweens end. Repeated calls are harmless.
    void Destroy(GameObject& object);
    GameObject* Find(std::string_view path) const { return root_->Find(path); }
    template <typename T>
    T* FindComponent(Include include = Include::ActiveOnly) const {
        return root_->GetComponentInChildren<T>(include);
    }
    template <typename T>
    std::vector<T*> FindComponents(Include include = Include::ActiveOnly) const {
        std::vector<T*> found;
        root_->GetComponentsInChildren<T>(found, include);
        return found;
    }

    // Frames.
    void Step(double unscaledDelta);
    void SendApplicationFocus(bool hasFocus);
    bool InFrame() const { return inFrame_; }
    // For components whose look changes with time outside tasks and tweens (a scroll still
    // gliding, a blinking caret): asks for the next frame, or for one once the real time
    // (FrameClock::UnscaledTime) reaches `unscaledTime`. A request lasts until the next frame starts.
    void RequestFrame() { frameRequest_ = FrameWake::Now(); }
    void RequestFrameAt(double unscaledTime);
    // When this scene next needs a frame, from its tasks, tweens, pending work and requests.
    FrameWake NextWake() const;

    // Loading. Load empties the scene and runs `builder` now (between frames); RequestReload asks
    // for the same at the end of the current (or next) frame, with the builder last loaded.
    void Load(Builder builder);
    void RequestReload() { reloadRequested_ = true; }
    bool ReloadRequested() const { return reloadRequested_; }

    // Layout: computed once per frame, or on demand when something asks for a world rectangle.
    void ForceLayout();
    void LayoutIfNeeded();
    void MarkLayoutDirty() { layoutDirty_ = true; }

    FrameClock& GetClock() { return clock_; }
    TaskRunner& GetTasks() { return tasks_; }
    TweenManager& GetTweens() { return tweens_; }
    Input& GetInput() { return input_; }
    Screen& GetScreen() { return screen_; }
    Random& GetRandom() { return random_; }
    Application& GetApplication() { return application_; }
    Services& GetServices() { return services_; }

private:
    friend class Component;
    friend class GameObject;

    void ComponentAdded(Component& component);
    void Awaken(Component& component);
    void FlushAwakes();
    void RefreshEnabledState(Component& component);
    void RefreshEnabledStates(const std::vector<GameObject*>& objects);
    void RunPendingStarts();
    void RunUpdates();
    void FlushDestroys();
    void RunDestroyHooks(GameObject& object);
    void Delete(const std::vector<GameObject*>& outermost);
    void Clear();
    void Rebuild();
    void CollectActiveComponents(GameObject& object, std::vector<Component*>& out) const;

    FrameClock clock_;
    TaskRunner tasks_{clock_};
    TweenManager tweens_{clock_};
    Input input_;
    Screen screen_;
    Random random_;
    Application application_;
    Services services_;
    std::unique_ptr<GameObject> root_;
    Builder builder_;

    std::vector<Component*> pendingAwake_;
    std::vector<Component*> unstarted_;  // awoken, Start not yet run
    std::vector<GameObject*> destroyQueue_;
    std::vector<Component*> frameList_;  // reused by the update pass
    int buildDepth_ = 0;
    bool inFrame_ = false;
    bool reloadRequested_ = false;
    bool layoutDirty_ = true;
    FrameWake frameRequest_;
    std::uint64_t screenVersion_ = 0;  // of the screen size the canvases last followed
};

}  // namespace engine
