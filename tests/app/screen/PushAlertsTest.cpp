// A push message reaching the running app, on the real screen: what is counted, shown in a dialog
// and handed to the desktop, by whether the window is in front and whether the message was opened
// from its notification. The list is fetched again after every message.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/screen/AppFixture.h"
#include "platform/notify/RecordingNotifier.h"

namespace kftest {
using namespace kf;  // the app's own names, as the app writes them

namespace {

using PushAlertsTest = AppFixture;

TEST_F(PushAlertsTest, AMessageIsShownWhereTheUserWillSeeIt) {
    struct Case {
        const char* name;
        bool windowInFront;
        bool opened;
        const char* title;
        const char* body;
        bool dialog;
        bool desktopNotice;
    };
    const Case cases[] = {
        {"in front", true, false, "New Code Found!", "A code", true, false},
        {"behind another window", false, false, "New Code Found!", "A code", true, true},
        {"opened from its notification", false, true, "New Code Found!", "A code", false, false},
        {"without a body, behind", false, false, "New Code Found!", "", false, true},
        {"without a title, behind", false, false, "", "A code", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CloseAndForget();
        platform::RecordingNotifier desktop;
        options.notifier = &desktop;
        WriteConsentedSave();
        ServeCodes();
        Launch();
        ASSERT_TRUE(FramesUntil([&] { return !Controller().Screen().loadingPanel->ActiveSelf(); }));
        Settle();
        if (!c.windowInFront) {
            ASSERT_TRUE(Step("focus lost"));
        }
        const int notified = Saved().timesNotified;
        const std::size_t fetches = RequestsTo("GET", "/codes");

        Controller().Push().OnMessageReceived(platform::PushMessage{
            .messageId = "1", .from = "/topics/bl3", .title = c.title, .body = c.body, .opened = c.opened});
        Settle();
        EXPECT_EQ(Saved().timesNotified, notified + 1);
        EXPECT_EQ(SavedOnDisk().timesNotified, notified + 1) << "saved before any answer";
        EXPECT_EQ(DialogTitles(), c.dialog ? std::vector<std::string>{c.title} : std::vector<std::string>{});
        EXPECT_EQ(desktop.Shown().size(), c.desktopNotice ? 1u : 0u);
        EXPECT_TRUE(FramesUntil([&] { return RequestsTo("GET", "/codes") > fetches; }));
        Close();
        options.notifier = nullptr;
    }
}

}  // namespace
}  // namespace kftest
