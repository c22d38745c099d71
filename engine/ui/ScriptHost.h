#pragma once
// What the scripted driver needs from the program it drives: the scene, a way to run one frame
// at the fixed step, and screenshots. FrameLoop provides it; tests may provide their own.
// Main thread only.
#include <string>

#include "common/Result.h"

namespace engine {

class Scene;

class ScriptHost {
public:
    virtual ~ScriptHost() = default;
    virtual Scene& GetScene() = 0;
    // One frame of 1 / FramesPerSecond() seconds.
    virtual void RunFrame() = 0;
    virtual double FramesPerSecond() const { return 60; }
    // Draws the scene as it stands and writes it to a PNG file.
    virtual common::Status SaveScreenshot(const std::string& path) = 0;
    // Draws the scene as it stands (off-screen where nothing shows it).
    virtual void Draw() {}
};

}  // namespace engine
