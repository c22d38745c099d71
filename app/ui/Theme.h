#pragma once
// The app's colours outside its own screen: the system status bar takes the dark theme colour and
// the entry in the recent apps the label, the app icon and the primary colour. Works through the
// Android bridge; without one there is nothing to do. Called once, by the controller's set-up, on
// the main thread; the bridge runs the window step later on its UI thread.
#include <cstdint>
#include <optional>
#include <string>

#include "app/model/SceneSettings.h"

namespace engine {
class Application;
}

namespace platform {
class AndroidBridge;
}

namespace kf {

class Log;

class Theme {
public:
    // The first Android level whose status bar and task description the theme sets.
    static constexpr int kFirstThemedSdkLevel = 22;

    // Alpha in the top byte, then red, green and blue; each component clamped to 0..1, times 255,
    // rounded to nearest with halves to even. Read as signed, so an opaque colour is negative.
    static std::int32_t ToARGB(const Rgba& color);

    // Leaves full screen and hands the window step to the bridge's UI thread without waiting.
    // With no label the entry shows the application's product name. A step that fails part way
    // is logged and stops there.
    static void SetupAndroidTheme(std::int32_t primaryARGB, std::int32_t darkARGB,
                                  std::optional<std::string> label, engine::Application& application,
                                  platform::AndroidBridge* bridge, Log& log);
};

}  // namespace kf
