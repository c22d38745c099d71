/*
 * Writes bridge calls as text lines into one shared list and holds UI steps back until RunUiSteps
 * is called. While those steps run, a flag makes Record prefix their lines, so a test can tell
 * which thread a call would have come from. The values returned come from the configured device;
 * HasCurrentActivity alone leaves no line.
 */
#include "platform/RecordingAndroidBridge.h"

#include <fmt/format.h>

namespace platform {
namespace {

std::string Hex(std::int32_t value) {
    // The cast keeps colours with a high alpha readable: 0xff121419 is negative as an int32 and
    // would print as -0xedebe7.
    return fmt::format("{:#x}", static_cast<std::uint32_t>(value));
}

const char* FlagName(WindowFlag flag) {
    switch (flag) {
        case WindowFlag::Fullscreen:
            return "FLAG_FULLSCREEN";
        case WindowFlag::ForceNotFullscreen:
            return "FLAG_FORCE_NOT_FULLSCREEN";
        case WindowFlag::DrawsSystemBarBackgrounds:
            return "FLAG_DRAWS_SYSTEM_BAR_BACKGROUNDS";
    }
    return "?";
}

}  // namespace

void RecordingAndroidBridge::Record(const std::string& call) const {
    calls_.push_back(onUiThread_ ? "ui: " + call : call);
}

common::Status RecordingAndroidBridge::RunOnUiThread(std::function<void()> step) {
    // Recorded before the activity check, so a refused step leaves its line but is not queued.
    Record("runOnUiThread");
    if (!device_.hasActivity) {
        return common::Error{"no current activity"};
    }
    pending_.push_back(std::move(step));
    return common::Status::Ok();
}

int RecordingAndroidBridge::RunUiSteps() {
    std::vector<std::function<void()>> steps;
    // Taking the queue first means a step that hands over another one adds it to pending_, not to
    // the vector being walked; it waits for the next call and is not counted in this one.
    steps.swap(pending_);
    onUiThread_ = true;
    for (auto& step : steps) {
        step();
    }
    onUiThread_ = false;
    return static_cast<int>(steps.size());
}

std::int32_t RecordingAndroidBridge::WindowFlagValue(WindowFlag flag) const {
    Record(std::string("read ") + FlagName(flag));
    return AndroidWindowFlagValue(flag);
}

common::Status RecordingAndroidBridge::ClearWindowFlags(std::int32_t flags) {
    Record("clearFlags " + Hex(flags));
    return common::Status::Ok();
}

common::Status RecordingAndroidBridge::AddWindowFlags(std::int32_t flags) {
    Record("addFlags " + Hex(flags));
    return common::Status::Ok();
}

common::Status RecordingAndroidBridge::SetStatusBarColor(std::int32_t argb) {
    Record("setStatusBarColor " + Hex(argb));
    return common::Status::Ok();
}

int RecordingAndroidBridge::SdkLevel() const {
    Record("read SDK_INT");
    return device_.sdkLevel;
}

common::Result<AppIcon> RecordingAndroidBridge::ApplicationIcon() {
    Record("getApplicationIcon");
    if (!device_.icon) {
        return common::Error{"the application icon is not a bitmap"};
    }
    return *device_.icon;
}

common::Status RecordingAndroidBridge::SetTaskDescription(const std::string& label, const AppIcon* icon,
                                                          std::int32_t primaryArgb) {
    // Only the icon's size is logged, so a 1x1 icon shows as "icon 1x1" and a null one as "icon
    // none".
    const std::string iconText = icon == nullptr ? "none" : fmt::format("{}x{}", icon->width, icon->height);
    Record(fmt::format("setTaskDescription \"{}\" icon {} color {}", label, iconText, Hex(primaryArgb)));
    return common::Status::Ok();
}

}  // namespace platform
