#pragma once
// Shows what the test-mode advertising service has on screen, inside the app's own screen: the
// full-screen advert (its texts and the close button, which tells the service it was closed) and
// the banner along the bottom edge. Without it a desktop or headless run could neither see nor
// close an advert. Follows the service every frame; the builder makes its objects. Main thread
// only.
#include <string>

#include "engine/core/Component.h"

namespace engine {
class GameObject;
class Label;
}  // namespace engine

namespace platform {
class TestModeAds;
}

namespace kf {

struct SceneSettings;

class AdvertView final : public engine::Component {
public:
    // Adds the view's objects to `canvas` and the view itself to `host`.
    static AdvertView& Build(engine::GameObject& canvas, engine::GameObject& host,
                             const SceneSettings& settings, platform::TestModeAds& ads);

    // The close button's action, and the back key's while an advert is on screen.
    void Close();
    // A full-screen advert is on screen.
    bool Showing() const;

    // Scene references, set by Build; Awake checks them.
    platform::TestModeAds* ads = nullptr;
    engine::GameObject* advert = nullptr;  // full-screen root
    engine::Label* advertText = nullptr;
    engine::Label* closeCaption = nullptr;
    engine::GameObject* banner = nullptr;
    engine::Label* bannerText = nullptr;

protected:
    void Awake() override;
    void Update() override;

private:
    void Follow();
};

}  // namespace kf
