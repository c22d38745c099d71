#pragma once
// Runs a program's frames on a back end: the back end's events go into the scene's Input (and
// focus changes to the scene), the scene steps once, and the scene is drawn and presented. In a
// window every frame is drawn; headless, drawing happens only for screenshots. Implements the
// scripted driver's host. Owned by the program's entry point; main thread only.
#include <string>

#include "engine/backend/Backend.h"
#include "engine/core/TimeSource.h"
#include "engine/gfx/Color.h"
#include "engine/ui/ScriptHost.h"

namespace engine {

class Scene;

enum class DrawPolicy { EveryFrame, OnRequest };

struct FrameLoopSettings {
    Color background = Color::Hex(0x000000);
    DrawPolicy draw = DrawPolicy::EveryFrame;
    double framesPerSecond = 60;  // pacing in RunUntilQuit when the app sets no frame rate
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
    void Draw();
    // Runs frames until the window is closed or the app quits, sleeping to keep the frame rate the
    // app asks for (or the settings' rate).
    void RunUntilQuit();
    bool QuitRequested() const;

private:
    void FeedEvents();

    Backend& backend_;
    Scene& scene_;
    TimeSource& time_;
    FrameLoopSettings settings_;
    bool closed_ = false;
};

}  // namespace engine
