/*
 * Forwards a component's requests through its owning object to the scene, so a component must be
 * attached before it uses them.
 */
#include "engine/core/Component.h"

#include "engine/core/GameObject.h"
#include "engine/core/Scene.h"

namespace engine {

RectTransform& Component::GetTransform() const {
    return object_->GetTransform();
}

Scene& Component::GetScene() const {
    return object_->GetScene();
}

Services& Component::GetServices() const {
    return GetScene().GetServices();
}

void Component::SetEnabled(bool enabled) {
    if (enabled_ == enabled) {
        return;
    }
    enabled_ = enabled;
    GetScene().RefreshEnabledState(*this);
}

TaskHandle Component::StartTask(Task task) {
    // Passing this as the owner is what lets StopAllTasks find the task later.
    return GetScene().GetTasks().Start(std::move(task), this);
}

void Component::StopAllTasks() {
    GetScene().GetTasks().CancelOwnedBy(this);
}

}  // namespace engine
