#pragma once
// The loading text: the start text followed by one more dot every interval, up to maxDots + 1
// dots, then the start text alone again. Each showing starts afresh. Sits on the loading panel's
// label. Main thread only.
#include <string>

#include "engine/core/Component.h"

namespace engine {
class Label;
}

namespace kf {

class LoadingScreen final : public engine::Component {
public:
    engine::Label* textTMP = nullptr;  // set by the builder
    std::string startText;
    std::string dotsText;
    float interval = 0.5F;
    int currentDots = 0;
    int maxDots = 2;
    float T = 0;  // seconds since the last step

protected:
    void Awake() override;
    void Update() override;
    void OnDisable() override;
};

}  // namespace kf
