#pragma once
// An Android bridge for tests: records every call as a line in the order made ("clearFlags 0x400",
// "setStatusBarColor 0xff121419", ...) and keeps the steps given to RunOnUiThread until the test
// runs them, as Android runs them later on its UI thread. The SDK level, whether there is an
// activity and the icon (or its absence) are set by the test. One test thread.
#include <optional>
#include <string>
#include <vector>

#include "platform/AndroidBridge.h"

namespace platform {

class RecordingAndroidBridge final : public AndroidBridge {
public:
    struct Device {
        int sdkLevel = 34;
        bool hasActivity = true;
        std::optional<AppIcon> icon = AppIcon{1, 1, {0, 0, 0, 255}};  // none: not a bitmap
    };

    RecordingAndroidBridge() = default;
    explicit RecordingAndroidBridge(Device device) : device_(std::move(device)) {}

    bool HasCurrentActivity() const override { return device_.hasActivity; }
    common::Status RunOnUiThread(std::function<void()> step) override;
    std::int32_t WindowFlagValue(WindowFlag flag) const override;
    common::Status ClearWindowFlags(std::int32_t flags) override;
    common::Status AddWindowFlags(std::int32_t flags) override;
    common::Status SetStatusBarColor(std::int32_t argb) override;
    int SdkLevel() const override;
    common::Result<AppIcon> ApplicationIcon() override;
    common::Status SetTaskDescription(const std::string& label, const AppIcon* icon,
                                      std::int32_t primaryArgb) override;

    // Runs the steps handed over so far, in order, as the UI thread would; how many ran.
    int RunUiSteps();
    std::size_t PendingUiSteps() const { return pending_.size(); }
    // Every call so far; calls made from UI steps are marked "ui: ".
    const std::vector<std::string>& Calls() const { return calls_; }

private:
    void Record(const std::string& call) const;

    Device device_;
    std::vector<std::function<void()>> pending_;
    mutable std::vector<std::string> calls_;  // reads of constants are calls too
    bool onUiThread_ = false;
};

}  // namespace platform
