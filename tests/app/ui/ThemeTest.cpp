// The theme's colour packing, and what it asks of the Android bridge at each SDK level, with a
// recording bridge standing in for the Android runtime; then the same step at the app's set-up.
#include "app/ui/Theme.h"

#include <fmt/format.h>
#include <gmock/gmock.h>

#include "app/screen/AppFixture.h"
#include "engine/core/Application.h"
#include "platform/RecordingAndroidBridge.h"

namespace kftest {
using namespace kf;  // the app's own names, as the app writes them

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// The expected value is unsigned so that it can be written as plain hex; the test casts it to the
// signed type that ToARGB returns.
struct ArgbCase {
    Rgba color;
    std::uint32_t argb;
};

// Alpha goes in the top byte, then red, green and blue. In the row of small fractions only 0.5 and
// 2.5 tell the rounding rules apart: rounding halves up would give 1 and 3 instead of 0 and 2,
// while 1.5 and 3.5 become 2 and 4 either way.
TEST(ThemeTest, ToArgbPacksClampedChannelsRoundingHalvesToEven) {
    const ArgbCase cases[] = {
        {{1, 0, 0, 1}, 0xFFFF0000},
        {{0.5F, 0.5F, 0.5F, 1}, 0xFF808080},  // 127.5 rounds to the even 128
        {{0, 0, 0, 0}, 0x00000000},
        {{2, -1, 1.5F, -0.2F}, 0x00FF00FF},                              // out of range counts as 1 or 0
        {{0.5F / 255, 1.5F / 255, 2.5F / 255, 3.5F / 255}, 0x04000202},  // 0.5->0, 1.5->2, 2.5->2, 3.5->4
        {{0.13F, 0.15F, 0.19F, 1}, 0xFF212630},
        {{0, 0, 1, 0.5F}, 0x800000FF},  // 127.5 -> 128: alpha at or above 128 reads negative
    };
    for (const ArgbCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.argb);
        EXPECT_EQ(Theme::ToARGB(c.color), static_cast<std::int32_t>(c.argb));
    }
    // 0xFFFF0000 read as a signed 32-bit number is 0xFFFF0000 - 2^32 = -65536.
    EXPECT_EQ(Theme::ToARGB({1, 0, 0, 1}), -65536);
    EXPECT_LT(Theme::ToARGB({0, 0, 1, 0.5F}), 0);
}

// `themed` says whether the status bar colour and the task description are expected on top of the
// three flag calls.
struct SdkCase {
    int sdkLevel;
    bool themed;
};

class ThemeSdkTest : public ::testing::TestWithParam<SdkCase> {};

TEST_P(ThemeSdkTest, WindowFlagsAlwaysStatusBarAndEntryFromLevel22) {
    platform::RecordingAndroidBridge bridge({.sdkLevel = GetParam().sdkLevel});
    engine::Application application;
    application.productName = "Keyfinch";
    // Set first, so that the check below proves that SetupAndroidTheme itself turned full screen
    // off.
    application.SetFullScreen(true);
    Log log;
    Theme::SetupAndroidTheme(static_cast<std::int32_t>(0xFF212630), static_cast<std::int32_t>(0xFF121419),
                             std::nullopt, application, &bridge, log);
    EXPECT_FALSE(application.FullScreen());
    // Nothing happens on the window until the UI thread runs the step.
    EXPECT_EQ(bridge.PendingUiSteps(), 1U);
    // Calls recorded before the step ran are skipped, so `window` holds only what the step itself
    // did.
    const std::size_t before = bridge.Calls().size();
    ASSERT_EQ(bridge.RunUiSteps(), 1);
    std::vector<std::string> window;
    for (std::size_t i = before; i < bridge.Calls().size(); ++i) {
        const std::string& call = bridge.Calls()[i];
        // Calls of other kinds are dropped, which lets the positions below pin the order of these
        // four kinds alone.
        if (call.find("clearFlags") != std::string::npos || call.find("addFlags") != std::string::npos ||
            call.find("setStatusBarColor") != std::string::npos ||
            call.find("setTaskDescription") != std::string::npos) {
            window.push_back(call);
        }
    }
    // This has to stop the test, as the lines below index the first three entries at every level.
    ASSERT_GE(window.size(), 3U);
    EXPECT_THAT(window[0], HasSubstr("clearFlags 0x400"));
    EXPECT_THAT(window[1], HasSubstr("addFlags 0x800"));
    EXPECT_THAT(window[2], HasSubstr("addFlags 0x80000000"));
    if (GetParam().themed) {
        ASSERT_EQ(window.size(), 5U);
        // The second colour passed in goes to the status bar and the first to the task
        // description, so swapped arguments would show here.
        EXPECT_THAT(window[3], HasSubstr("setStatusBarColor 0xff121419"));
        EXPECT_THAT(window[4], HasSubstr("setTaskDescription"));
        EXPECT_THAT(window[4], HasSubstr("Keyfinch"));  // no label: the product name
        EXPECT_THAT(window[4], HasSubstr("0xff212630"));
    } else {
        EXPECT_EQ(window.size(), 3U);
    }
}

// 21 and 22 stand on either side of the switch; 19 and 34 show that the behaviour holds further
// out.
INSTANTIATE_TEST_SUITE_P(Levels, ThemeSdkTest,
                         ::testing::Values(SdkCase{19, false}, SdkCase{21, false}, SdkCase{22, true},
                                           SdkCase{34, true}));

TEST(ThemeTest, WithoutAnActivityOrABridgeNothingIsAsked) {
    // A bridge that has no activity gets no UI step queued at all, rather than a step that finds
    // nothing to do.
    platform::RecordingAndroidBridge bridge({.hasActivity = false});
    engine::Application application;
    Log log;
    Theme::SetupAndroidTheme(0, 0, std::string("Label"), application, &bridge, log);
    EXPECT_EQ(bridge.PendingUiSteps(), 0U);
    Theme::SetupAndroidTheme(0, 0, std::nullopt, application, nullptr, log);  // nothing to do, no crash
}

TEST(ThemeTest, AnIconThatIsNoBitmapStillLeavesLabelAndColour) {
    platform::RecordingAndroidBridge bridge({.sdkLevel = 30, .icon = std::nullopt});
    engine::Application application;
    Log log;
    Theme::SetupAndroidTheme(7, 9, std::string("Codes"), application, &bridge, log);
    bridge.RunUiSteps();
    // Guards the calls to back() below, which need a record that isn't empty.
    ASSERT_FALSE(bridge.Calls().empty());
    EXPECT_THAT(bridge.Calls().back(), HasSubstr("setTaskDescription"));
    EXPECT_THAT(bridge.Calls().back(), HasSubstr("Codes"));
}

class ThemeAtSetUpTest : public AppFixture {};

TEST_F(ThemeAtSetUpTest, TheControllerThemesTheStatusBarWithTheDarkColourWhenCreated) {
    platform::RecordingAndroidBridge bridge({.sdkLevel = 22});
    // Has to be set before Launch, because the theming step is queued while the app sets itself
    // up.
    options.androidBridge = &bridge;
    Launch();
    ASSERT_EQ(bridge.RunUiSteps(), 1);
    const SceneSettings& s = options.environment.settings;
    // The cast to unsigned matters: an opaque colour is negative as a signed number, so 0xFF121419
    // would be formatted as -0xedebe7 and match no call.
    const std::string dark = fmt::format("setStatusBarColor {:#x}",
                                         static_cast<std::uint32_t>(Theme::ToARGB(s.appManager.themeDark)));
    bool coloured = false;
    for (const std::string& call : bridge.Calls()) {
        coloured = coloured || call.find(dark) != std::string::npos;
    }
    EXPECT_TRUE(coloured) << dark;
    EXPECT_FALSE(app->GetScene().GetServices().Get<engine::Application>().FullScreen());
}

// The administrator's installation names itself in its window title (the task description, which
// the desktop bridge makes the window's title); a user's keeps the product name.
TEST_F(ThemeAtSetUpTest, TheAdministratorsWindowSaysItIsTheAdministratorsInstallation) {
    struct Case {
        const char* what;
        std::string pushKey;
        std::string title;
    };
    // Both rows run with the same API name and password, so the push key alone decides the title.
    const Case cases[] = {
        {"user", "", "Keyfinch: BL3 (Free)"},
        {"administrator", "push-key", "Keyfinch: BL3 (Free) - Administrator"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        platform::RecordingAndroidBridge bridge({.sdkLevel = 30});
        options.androidBridge = &bridge;
        options.environment.config.apiUsername = "admin";
        options.environment.config.apiPassword = "admin-password";
        options.environment.config.pushServerKey = c.pushKey;
        Launch();
        ASSERT_EQ(bridge.RunUiSteps(), 1);
        // Stays empty when no description was set, which then fails the check below; with several,
        // the last one counts.
        std::string described;
        for (const std::string& call : bridge.Calls()) {
            if (call.find("setTaskDescription") != std::string::npos) {
                described = call;
            }
        }
        // The quotes around the title are needed: the user's title is the beginning of the
        // administrator's, so without the closing quote the first row would accept either.
        EXPECT_THAT(described, HasSubstr("\"" + c.title + "\"")) << described;
        // Comes before this round's bridge goes out of scope, as the options still point to it
        // until the next round puts in its own.
        Close();
    }
}

}  // namespace
}  // namespace kftest
