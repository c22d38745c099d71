/*
 * Polls the push client on each update and schedules the next frame itself.
 */
#include "PushClientPump.h"

#include <cassert>

#include "engine/core/Scene.h"
#include "platform/push/PushClient.h"

namespace kf {

void PushClientPump::Awake() {
    assert(client != nullptr && "the scene builder gives the pump its push client");
}

void PushClientPump::Update() {
    client->Poll();
    engine::Scene& scene = GetScene();
    // Each update books the next, so polling goes on at rest: after 5.0 comes 5.2.
    scene.RequestFrameAt(scene.GetClock().UnscaledTime() + kPollSeconds);
}

}  // namespace kf
