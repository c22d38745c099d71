#pragma once
// The Android bridge on the desktop: the window stands in for the activity. The task description
// sets the window's title and icon, leaving full screen follows the flags, and the status-bar
// colour, which a window has no place for, is kept for the screen dump. The icon is read
// from a PNG file. Without a window (headless) everything is only recorded. The desktop's UI thread is its
// main thread, so RunOnUiThread runs the step at once. Main thread only.
#include <SDL.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/AndroidBridge.h"

namespace platform {

class DesktopAndroidBridge final : public AndroidBridge {
public:
    // A level at which the theme applies everything, since the desktop can show all of it.
    static constexpr int kSdkLevel = 34;

    // `window` may be null; it must outlive the bridge.
    DesktopAndroidBridge(SDL_Window* window, std::filesystem::path iconFile);

    bool HasCurrentActivity() const override { return true; }
    common::Status RunOnUiThread(std::function<void()> step) override;
    std::int32_t WindowFlagValue(WindowFlag flag) const override { return AndroidWindowFlagValue(flag); }
    common::Status ClearWindowFlags(std::int32_t flags) override;
    common::Status AddWindowFlags(std::int32_t flags) override;
    common::Status SetStatusBarColor(std::int32_t argb) override;
    int SdkLevel() const override { return kSdkLevel; }
    common::Result<AppIcon> ApplicationIcon() override;
    common::Status SetTaskDescription(const std::string& label, const AppIcon* icon,
                                      std::int32_t primaryArgb) override;

    // What was applied, for the screen dump.
    std::int32_t WindowFlags() const { return windowFlags_; }
    std::optional<std::int32_t> StatusBarColor() const { return statusBarColor_; }
    std::optional<std::string> TaskLabel() const { return taskLabel_; }
    std::optional<std::int32_t> TaskColor() const { return taskColor_; }

private:
    common::Status ApplyFullscreen();

    SDL_Window* window_;
    std::filesystem::path iconFile_;
    std::int32_t windowFlags_ = 0;
    std::optional<std::int32_t> statusBarColor_;
    std::optional<std::string> taskLabel_;
    std::optional<std::int32_t> taskColor_;
};

}  // namespace platform
