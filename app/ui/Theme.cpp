#include "Theme.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <spdlog/spdlog.h>

#include "app/model/Log.h"
#include "engine/core/Application.h"
#include "platform/AndroidBridge.h"

namespace kf {
namespace {

std::uint32_t Channel(float component) {
    const float clamped = std::clamp(std::isnan(component) ? 0.0F : component, 0.0F, 1.0F);
    // In float, as the colour is held; nearbyint follows the default rounding mode, nearest with
    // ties to even.
    return static_cast<std::uint32_t>(std::nearbyint(clamped * 255.0F));
}

// The UI thread may not touch the app's Log; the process logger is safe from any thread.
bool Failed(const common::Status& status, const char* what) {
    if (status) {
        return false;
    }
    spdlog::warn("Theme: {}: {}", what, status.error());
    return true;
}

// Runs on the bridge's UI thread; touches only the bridge and the captured values. A failed call
// ends the step: the window flags and the status bar come before the icon is read.
void ApplyWindowTheme(platform::AndroidBridge& bridge, std::int32_t primaryARGB, std::int32_t darkARGB,
                      const std::string& label) {
    using platform::WindowFlag;
    const std::int32_t fullscreen = bridge.WindowFlagValue(WindowFlag::Fullscreen);
    const std::int32_t forceNotFullscreen = bridge.WindowFlagValue(WindowFlag::ForceNotFullscreen);
    const std::int32_t drawsBars = bridge.WindowFlagValue(WindowFlag::DrawsSystemBarBackgrounds);
    if (Failed(bridge.ClearWindowFlags(fullscreen), "window flags") ||
        Failed(bridge.AddWindowFlags(forceNotFullscreen), "window flags") ||
        Failed(bridge.AddWindowFlags(drawsBars), "window flags")) {
        return;
    }
    if (bridge.SdkLevel() < Theme::kFirstThemedSdkLevel) {
        return;
    }
    if (Failed(bridge.SetStatusBarColor(darkARGB), "status bar")) {
        return;
    }
    // Without a bitmap icon the entry still gets its label and colour.
    const common::Result<platform::AppIcon> icon = bridge.ApplicationIcon();
    if (!icon) {
        spdlog::warn("Theme: app icon: {}", icon.error());
    }
    Failed(bridge.SetTaskDescription(label, icon ? &icon.value() : nullptr, primaryARGB), "task description");
}

}  // namespace

std::int32_t Theme::ToARGB(const Rgba& color) {
    const std::uint32_t argb =
        Channel(color.a) << 24 | Channel(color.r) << 16 | Channel(color.g) << 8 | Channel(color.b);
    return static_cast<std::int32_t>(argb);
}

void Theme::SetupAndroidTheme(std::int32_t primaryARGB, std::int32_t darkARGB,
                              std::optional<std::string> label, engine::Application& application,
                              platform::AndroidBridge* bridge, Log& log) {
    std::string shownLabel = label ? std::move(*label) : application.productName;
    application.SetFullScreen(false);
    if (bridge == nullptr || !bridge->HasCurrentActivity()) {
        return;
    }
    const common::Status handed =
        bridge->RunOnUiThread([bridge, primaryARGB, darkARGB, shownLabel = std::move(shownLabel)] {
            ApplyWindowTheme(*bridge, primaryARGB, darkARGB, shownLabel);
        });
    if (!handed) {
        log.Warn("Theme: " + handed.error());
    }
}

}  // namespace kf
