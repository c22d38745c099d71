#pragma once
// What the app asks of the Android Java runtime for its status bar and its entry in the recent
// apps: the current activity, a step run on the UI thread, window flags, the status-bar colour,
// the application icon, the task description and the SDK level. On Android this goes through JNI
// (docs/android.md); on the desktop DesktopAndroidBridge applies what a window can show; tests use
// RecordingAndroidBridge. RunOnUiThread is called on the main thread; every other operation only
// from a step RunOnUiThread runs, on the UI thread.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/Result.h"

namespace platform {

// The window flags the theme changes (android.view.WindowManager$LayoutParams).
enum class WindowFlag { Fullscreen, ForceNotFullscreen, DrawsSystemBarBackgrounds };

// The application icon as a bitmap: `width` x `height` pixels, four bytes each (R, G, B, A), rows
// top to bottom. `rgba` is empty where the bitmap stays with the platform (on Android it is a Java
// object that the bridge hands back to SetTaskDescription).
struct AppIcon {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
};

class AndroidBridge {
public:
    virtual ~AndroidBridge() = default;

    // Whether the engine's player class holds a current activity to work with.
    virtual bool HasCurrentActivity() const = 0;
    // Gives `step` to the activity's UI thread and returns without waiting for it (runOnUiThread).
    virtual common::Status RunOnUiThread(std::function<void()> step) = 0;

    // The value of a window flag constant (FLAG_FULLSCREEN, ...).
    virtual std::int32_t WindowFlagValue(WindowFlag flag) const = 0;
    // The activity's window: clearFlags, addFlags, setStatusBarColor (colour as ARGB).
    virtual common::Status ClearWindowFlags(std::int32_t flags) = 0;
    virtual common::Status AddWindowFlags(std::int32_t flags) = 0;
    virtual common::Status SetStatusBarColor(std::int32_t argb) = 0;
    // android.os.Build$VERSION.SDK_INT.
    virtual int SdkLevel() const = 0;
    // The package's application icon as a bitmap (package name, package manager, getApplicationIcon,
    // getBitmap); an error when there is none or it is not a bitmap.
    virtual common::Result<AppIcon> ApplicationIcon() = 0;
    // The recent-apps entry: label, icon (may be null) and the primary colour as ARGB.
    virtual common::Status SetTaskDescription(const std::string& label, const AppIcon* icon,
                                              std::int32_t primaryArgb) = 0;
};

// Android's values of the flag constants, which the desktop and the fake report too.
std::int32_t AndroidWindowFlagValue(WindowFlag flag);

}  // namespace platform
