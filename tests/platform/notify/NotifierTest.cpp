// The desktop notifiers: the recording one lists what it was asked to show; the libnotify one
// never holds up its caller, also on a machine without any notification service.
#include <gtest/gtest.h>

#include "platform/notify/LibnotifyNotifier.h"
#include "platform/notify/RecordingNotifier.h"
#include "support/ScopedEnvironment.h"

namespace {

TEST(RecordingNotifier, ListsEachNotificationByTitle) {
    platform::RecordingNotifier notifier;
    notifier.Notify("New Shift Code", "Golden keys");
    notifier.Notify("Code Alert Awarded!", "");
    EXPECT_EQ(notifier.Lines(),
              (std::vector<std::string>{"notified: New Shift Code", "notified: Code Alert Awarded!"}));
    EXPECT_EQ(notifier.Shown().front().body, "Golden keys");
}

TEST(LibnotifyNotifier, WithoutANotificationServiceShowsNothingAndStopsCleanly) {
    testsupport::ScopedEnvironment environment;
    environment.Set("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/keyfinch-test-bus");
    environment.Unset("DISPLAY");
    platform::LibnotifyNotifier notifier;
    notifier.Notify("New Shift Code", "Golden keys");
    notifier.Notify("Second", "message");
    // The destructor drops what is still queued and joins the thread without waiting for D-Bus.
}

}  // namespace
