#pragma once
// A stand-alone check that the push client can run on this device: when it first starts it starts
// the client's dependency check and, when that ends with anything but success, logs why. It sets
// no flag and registers no handler. Optional on a screen. Main thread only.
#include "engine/core/Component.h"
#include "platform/push/PushClient.h"

namespace kf {

class Log;

class CheckPlayServices final : public engine::Component {
public:
    // Set by whoever places it; Awake checks them.
    platform::PushClient* client = nullptr;
    Log* log = nullptr;

protected:
    void Awake() override;
    void Start() override;
};

}  // namespace kf
