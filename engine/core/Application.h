#pragma once
// What the running program tells the scene about itself and what the scene asks of the program:
// product name and version text (set by the host at start), the persistent-data folder, a quit
// request, the frame-rate wish, which the window loop honours, and whether the app wants the whole
// screen, and a wish to be brought to the front. Main thread only.
#include <string>
#include <utility>

namespace engine {

class Application {
public:
    // No frame-rate wish: the host's own pacing applies.
    static constexpr int kNoTargetFrameRate = -1;

    std::string productName;
    std::string version;
    std::string persistentDataPath;

    void Quit() { quitRequested_ = true; }
    bool QuitRequested() const { return quitRequested_; }
    void SetTargetFrameRate(int framesPerSecond) { targetFrameRate_ = framesPerSecond; }
    int TargetFrameRate() const { return targetFrameRate_; }
    void SetFullScreen(bool fullScreen) { fullScreen_ = fullScreen; }
    bool FullScreen() const { return fullScreen_; }
    // Brings the window in front of the others (a clicked notification); the loop carries it out.
    void RaiseWindow() { raiseRequested_ = true; }
    bool TakeRaiseRequest() { return std::exchange(raiseRequested_, false); }

private:
    bool quitRequested_ = false;
    int targetFrameRate_ = kNoTargetFrameRate;
    bool fullScreen_ = false;
    bool raiseRequested_ = false;
};

}  // namespace engine
