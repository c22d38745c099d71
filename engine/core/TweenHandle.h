#pragma once
// Names and finishes a tween right after it is made:
//   tweens.ScaleTo(panel, {1, 1, 1}, 0.3).SetId("codeDialogShowTween").OnComplete([&] { ... });
// Refers to the tween by number, so a handle kept after the tween ended is harmless (its calls do
// nothing). Main thread only.
#include <cstdint>
#include <functional>
#include <string>

#include "engine/core/Ease.h"

namespace engine {

class TweenManager;

// Whether cancelling jumps to the end value and runs the completion action.
enum class CancelMode { Stop, Complete };

class TweenHandle {
public:
    TweenHandle() = default;
    TweenHandle(TweenManager& manager, std::uint64_t serial) : manager_(&manager), serial_(serial) {}

    // A text id; tweens with the same id are one group for IsTweening and Cancel. "" is no id.
    TweenHandle& SetId(std::string id);
    TweenHandle& SetEase(Ease ease);
    // Runs once, after the final value is set (or on Cancel with CancelMode::Complete); the tween
    // no longer counts as running then. Not run when the tween is stopped or its object destroyed.
    TweenHandle& OnComplete(std::function<void()> action);

    bool Running() const;
    void Cancel(CancelMode mode = CancelMode::Stop);

private:
    TweenManager* manager_ = nullptr;
    std::uint64_t serial_ = 0;
};

}  // namespace engine
