#pragma once
// Base of everything that lives on a scene object and takes part in frames. The scene calls the
// hooks on the main thread, never concurrently:
//   Awake        once, when the component is created (for a template or scene build: once the
//                whole build is done, so fields set by the builder are in place)
//   OnEnable     whenever it becomes enabled and its object active in the hierarchy
//   Start        once, before its first Update, in the first frame where it is active and enabled
//   Update       every frame while active and enabled
//   OnDisable    whenever it stops being enabled and active (also before OnDestroy)
//   OnApplicationFocus  when the app gains or loses focus, while active and enabled
//   OnDestroy    once, when its object is destroyed at the end of a frame
// An exception from a hook is logged and goes no further. Tasks started with StartTask end when
// the component is destroyed (they keep running while its object is inactive). A component's
// constructor runs before it is attached: use the scene only from Awake on.
#include "engine/core/Services.h"
#include "engine/core/Task.h"
#include "engine/core/TaskHandle.h"

namespace engine {

class GameObject;
class RectTransform;
class Scene;

class Component {
public:
    Component() = default;
    virtual ~Component() = default;
    Component(const Component&) = delete;
    Component& operator=(const Component&) = delete;

    GameObject& GetGameObject() const { return *object_; }
    RectTransform& GetTransform() const;
    Scene& GetScene() const;
    Services& GetServices() const;
    template <typename T>
    T& Service() const {
        return GetServices().template Get<T>();
    }
    // Another component of the same object, or nullptr. (O only defers the lookup until
    // GameObject is complete.)
    template <typename T, typename O = GameObject>
    T* GetComponent() const {
        return static_cast<O*>(object_)->template GetComponent<T>();
    }

    bool Enabled() const { return enabled_; }
    void SetEnabled(bool enabled);
    // Enabled and its object active in the hierarchy (the state in which Update runs).
    bool IsActiveAndEnabled() const { return notifiedEnabled_; }

    // Starts a timed task owned by this component; it runs its first step before this returns.
    TaskHandle StartTask(Task task);
    // Ends every task this component started.
    void StopAllTasks();

protected:
    virtual void Awake() {}
    virtual void OnEnable() {}
    virtual void Start() {}
    virtual void Update() {}
    virtual void OnDisable() {}
    virtual void OnApplicationFocus(bool /*hasFocus*/) {}
    virtual void OnDestroy() {}

private:
    friend class GameObject;
    friend class Scene;

    GameObject* object_ = nullptr;
    bool enabled_ = true;
    bool awoken_ = false;
    bool started_ = false;
    bool notifiedEnabled_ = false;  // the last of OnEnable/OnDisable sent said "enabled"
    bool destroyed_ = false;
};

}  // namespace engine
