// The Android bridge off Android: the desktop implementation on a real SDL window (the dummy video
// driver: a window without a display) and headless, and the recording fake that tests of the
// theme run against.
#include <gtest/gtest.h>

#include <memory>

#include "platform/DesktopAndroidBridge.h"
#include "platform/RecordingAndroidBridge.h"

namespace platform {
namespace {

const std::filesystem::path kIcon = std::filesystem::path(KEYFINCH_ASSET_DIR) / "icon.png";
// Taken from the same function that the bridge's users have, so the tests pass flag values as
// Android numbers them and not the enum's own values.
const std::int32_t kFullscreen = AndroidWindowFlagValue(WindowFlag::Fullscreen);
const std::int32_t kForceNotFullscreen = AndroidWindowFlagValue(WindowFlag::ForceNotFullscreen);
const std::int32_t kSystemBars = AndroidWindowFlagValue(WindowFlag::DrawsSystemBarBackgrounds);
// Colours are 0xAARRGGBB with full alpha. The literal is above the largest std::int32_t, hence
// unsigned and cast; as a signed number it is negative.
constexpr std::int32_t kDark = static_cast<std::int32_t>(0xff121419u);
constexpr std::int32_t kPrimary = static_cast<std::int32_t>(0xff212630u);

// Gives each test its own small SDL window. The window is owned here and not by the bridge, which
// must be gone before TearDown destroys it; a bridge local to the test body is.
class DesktopAndroidBridgeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // SDL reads the hint when the video subsystem starts, so it has to be set before
        // SDL_InitSubSystem.
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        window_ = SDL_CreateWindow("before", 0, 0, 90, 160, 0);
        ASSERT_NE(window_, nullptr) << SDL_GetError();
    }
    void TearDown() override {
        // TearDown also runs after a fatal failure in SetUp, when there may be no window.
        if (window_ != nullptr) {
            SDL_DestroyWindow(window_);
        }
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        // Clears the hint so that the dummy driver is not forced on later tests in this process.
        SDL_SetHint(SDL_HINT_VIDEODRIVER, nullptr);
    }
    bool Fullscreen() const { return (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0; }

    SDL_Window* window_ = nullptr;
};

TEST_F(DesktopAndroidBridgeTest, TheThemeStepsReachTheWindow) {
    DesktopAndroidBridge bridge(window_, kIcon);
    ASSERT_TRUE(bridge.HasCurrentActivity());
    bool ran = false;
    // The step sets a local variable through a reference and the test reads it on the next line,
    // so it has to run before RunOnUiThread returns.
    ASSERT_TRUE(bridge.RunOnUiThread([&] { ran = true; }).ok());
    EXPECT_TRUE(ran) << "the desktop's UI thread is its main thread";

    // A full-screen window leaves full screen as the flags say.
    ASSERT_TRUE(bridge.AddWindowFlags(kFullscreen).ok());
    EXPECT_TRUE(Fullscreen());
    ASSERT_TRUE(bridge.AddWindowFlags(kForceNotFullscreen).ok());
    EXPECT_FALSE(Fullscreen());
    // Clearing one flag must leave the others alone: ForceNotFullscreen stays set, and with the
    // system bar flag added the value is the two combined.
    ASSERT_TRUE(bridge.ClearWindowFlags(kFullscreen).ok());
    ASSERT_TRUE(bridge.AddWindowFlags(kSystemBars).ok());
    EXPECT_FALSE(Fullscreen());
    EXPECT_EQ(bridge.WindowFlags(), kForceNotFullscreen | kSystemBars);

    // No colour has been set yet, which is reported as an empty optional and not as some default
    // colour.
    EXPECT_FALSE(bridge.StatusBarColor());
    ASSERT_TRUE(bridge.SetStatusBarColor(kDark).ok());
    EXPECT_EQ(bridge.StatusBarColor(), kDark);

    auto icon = bridge.ApplicationIcon();
    ASSERT_TRUE(icon.ok()) << icon.error();
    ASSERT_TRUE(bridge.SetTaskDescription("Keyfinch: BL3", &icon.value(), kPrimary).ok());
    EXPECT_STREQ(SDL_GetWindowTitle(window_), "Keyfinch: BL3");
    EXPECT_EQ(bridge.TaskLabel(), "Keyfinch: BL3");
    EXPECT_EQ(bridge.TaskColor(), kPrimary);
}

// Reading the icon needs no window, so the bridge gets a null one.
TEST(DesktopAndroidBridgeIconTest, ReadsTheIconFileAsRgbaRows) {
    DesktopAndroidBridge bridge(nullptr, kIcon);
    auto icon = bridge.ApplicationIcon();
    ASSERT_TRUE(icon.ok()) << icon.error();
    ASSERT_EQ(icon->width, 256);
    ASSERT_EQ(icon->height, 256);
    ASSERT_EQ(icon->rgba.size(), 256u * 256u * 4u);
    const auto alpha = [&](int x, int y) {
        // Four bytes a pixel, rows from the top, alpha last. Pixel (128, 128) is at (128 * 256 +
        // 128) * 4 + 3 = 131587 of 262144 bytes. y is widened first so that the index is computed
        // in std::size_t.
        return icon->rgba[(static_cast<std::size_t>(y) * 256 + x) * 4 + 3];
    };
    EXPECT_EQ(alpha(0, 0), 0) << "the rounded corner is transparent";
    EXPECT_EQ(alpha(128, 128), 255) << "the middle is opaque";

    // The constructor accepts a path that does not exist; the failure shows up when the icon is
    // asked for, and the error names the file.
    DesktopAndroidBridge missing(nullptr, "/nonexistent/icon.png");
    auto none = missing.ApplicationIcon();
    ASSERT_FALSE(none.ok());
    EXPECT_NE(none.error().find("/nonexistent/icon.png"), std::string::npos);
}

// With no window to change, the calls still succeed and the values can be read back. The null icon
// shows that a task description may be set without one.
TEST(DesktopAndroidBridgeHeadlessTest, WithoutAWindowEverythingIsRecorded) {
    DesktopAndroidBridge bridge(nullptr, kIcon);
    EXPECT_TRUE(bridge.AddWindowFlags(kFullscreen).ok());
    EXPECT_TRUE(bridge.SetStatusBarColor(kDark).ok());
    EXPECT_TRUE(bridge.SetTaskDescription("Keyfinch", nullptr, kPrimary).ok());
    EXPECT_EQ(bridge.StatusBarColor(), kDark);
    EXPECT_EQ(bridge.TaskLabel(), "Keyfinch");
    EXPECT_EQ(bridge.SdkLevel(), DesktopAndroidBridge::kSdkLevel);
}

TEST(RecordingAndroidBridgeTest, KeepsUiStepsForLaterAndRecordsTheirCalls) {
    RecordingAndroidBridge bridge({.sdkLevel = 21, .hasActivity = true, .icon = std::nullopt});
    ASSERT_TRUE(bridge
                    .RunOnUiThread([&] {
                        (void)bridge.ClearWindowFlags(bridge.WindowFlagValue(WindowFlag::Fullscreen));
                        (void)bridge.SdkLevel();
                        // The bridge was made without an icon, so this call fails, yet it still
                        // appears in the record below.
                        EXPECT_FALSE(bridge.ApplicationIcon().ok());
                        (void)bridge.SetTaskDescription("Keyfinch", nullptr, kPrimary);
                    })
                    .ok());
    // Asking for the UI thread is itself recorded, while the step waits in the queue until
    // RunUiSteps.
    EXPECT_EQ(bridge.Calls(), std::vector<std::string>{"runOnUiThread"})
        << "nothing runs before the UI thread";
    EXPECT_EQ(bridge.PendingUiSteps(), 1u);
    // Counts steps, not calls: the one queued step makes five calls.
    EXPECT_EQ(bridge.RunUiSteps(), 1);
    // Calls made inside a step carry the `ui: ` prefix. The flag is read before clearFlags because
    // it is the argument of that call, so the order of the list follows the order of evaluation.
    const std::vector<std::string> expected{
        "runOnUiThread",          "ui: read FLAG_FULLSCREEN",
        "ui: clearFlags 0x400",   "ui: read SDK_INT",
        "ui: getApplicationIcon", "ui: setTaskDescription \"Keyfinch\" icon none color 0xff212630"};
    EXPECT_EQ(bridge.Calls(), expected);

    // Without an activity a step is refused and not queued, so it cannot run later by surprise.
    RecordingAndroidBridge noActivity({.hasActivity = false});
    EXPECT_FALSE(noActivity.HasCurrentActivity());
    EXPECT_FALSE(noActivity.RunOnUiThread([] {}).ok());
    EXPECT_EQ(noActivity.PendingUiSteps(), 0u);
}

}  // namespace
}  // namespace platform
