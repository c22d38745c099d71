#pragma once
// Runs a program's frames on a back end: the back end's events go into the scene's Input (and
// focus changes to the scene), the scene steps once, and the scene is drawn and presented. A
// window draws a frame only when it would look different from the last one shown, and between
// frames sleeps until the next input, timed wait or clock second when nothing moves; headless,
// drawing happens only for screenshots. Implements the scripted driver's host. Owned by the
// program's entry point; main thread only.
#include <cstdint>
#include <optional>
#include <string>

#include "engine/backend/Backend.h"
#include "engine/core/TimeSource.h"
#include "engine/gfx/Color.h"
#include "engine/ui/ScriptHost.h"

namespace engine {

class Scene;

// EveryFrame draws and presents each frame; WhenChanged only frames whose drawing differs from
// the last one presented (and lets RunUntilQuit sleep while the scene rests); OnRequest never
// presents and draws only for screenshots.
enum class DrawPolicy { EveryFrame, WhenChanged, OnRequest };

struct FrameLoopSettings {
    Color background = Color::Hex(0x000000);
    DrawPolicy draw = DrawPolicy::EveryFrame;
    double framesPerSecond = 60;  // pacing in RunUntilQuit when the app sets no frame rate
    // A resting window still steps at each second of the wall clock, for clocks and countdowns
    // on the screen.
    bool wakeEachSecond = true;
};

class FrameLoop final : public ScriptHost {
public:
    // Tells the scene the back end's size at once.
    FrameLoop(Backend& backend, Scene& scene, TimeSource& time, FrameLoopSettings settings = {});

    Scene& GetScene() override { return scene_; }
    void RunFrame() override;
    double FramesPerSecond() const override { return settings_.framesPerSecond; }
    common::Status SaveScreenshot(const std::string& path) override;

    // Draws the scene as it stands into the back end's surface.
    void Draw() override;
    // Runs frames until the window is closed or the app quits, sleeping to keep the frame rate the
    // app asks for (or the settings' rate); with DrawPolicy::WhenChanged, sleeping until the next
    // event or due time while the scene needs no frame.
    void RunUntilQuit();
    bool QuitRequested() const;
    // Real seconds a resting window may sleep before its next frame; 0 when a frame is due at the
    // frame rate (something moves).
    double RestSeconds() const;

private:
    void FeedEvents();
    void DrawIfChanged();

    Backend& backend_;
    Scene& scene_;
    TimeSource& time_;
    FrameLoopSettings settings_;
    bool closed_ = false;
    bool exposed_ = false;                // the window needs the last frame shown again
    std::optional<std::uint64_t> shown_;  // fingerprint of the frame presented last
    bool changing_ = false;               // the last frame differed from the one before
};

}  // namespace engine
