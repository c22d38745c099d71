#pragma once
// Hands the push client's completions and messages to the screen once per frame (the client only
// ever calls the app from its Poll), and keeps a resting window stepping often enough that a push
// shows within a fraction of a second. Put on the controller's object by the scene builder. Main
// thread only.
#include "engine/core/Component.h"

namespace platform {
class PushClient;
}

namespace kf {

class PushClientPump final : public engine::Component {
public:
    // How often a resting window looks for pushes, in real seconds.
    static constexpr double kPollSeconds = 0.2;

    platform::PushClient* client = nullptr;  // set by the builder; Awake checks it

protected:
    void Awake() override;
    void Update() override;
};

}  // namespace kf
