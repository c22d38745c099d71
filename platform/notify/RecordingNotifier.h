#pragma once
// A notifier for headless runs and tests: shows nothing and keeps what it was asked to show, so a
// headless run can list it ("notified: TITLE") and a test can check it. Main thread.
#include <string>
#include <vector>

#include "platform/notify/DesktopNotifier.h"

namespace platform {

struct Notification {
    std::string title;
    std::string body;
};

class RecordingNotifier final : public DesktopNotifier {
public:
    void Notify(const std::string& title, const std::string& body) override;

    const std::vector<Notification>& Shown() const { return shown_; }
    // One "notified: TITLE" line per notification, in order.
    std::vector<std::string> Lines() const;

private:
    std::vector<Notification> shown_;
};

}  // namespace platform
