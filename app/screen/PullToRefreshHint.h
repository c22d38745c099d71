#pragma once
// The line in the gap that opens above the list while it is pulled down past its top: "Pull to
// refresh" until the pull is long enough, "Release to refresh" from there on, and "Refreshing..."
// while the fetch that a release started runs and the list springs back. Lives on the list's
// area and follows the list's scroll view every frame. Built by the screen builder. Main thread.
#include <functional>

#include "engine/core/Component.h"

namespace engine {
class Label;
class ScrollView;
}  // namespace engine

namespace kf {

class PullToRefreshHint final : public engine::Component {
public:
    static constexpr const char* kPullText = "Pull to refresh";
    static constexpr const char* kReleaseText = "Release to refresh";
    static constexpr const char* kRefreshingText = "Refreshing...";

    // Set by the builder.
    engine::ScrollView* list = nullptr;
    engine::Label* hint = nullptr;            // a child of this object, at the area's top
    float distance = 0;                       // the pull, as shown, that fetches on release
    std::function<bool()> fetching;           // a fetch of the list runs

protected:
    void Awake() override;
    void Update() override;
};

}  // namespace kf
