#pragma once
// A notifier for headless runs and tests: shows nothing and keeps what it was asked to show, so a
// headless run can list it ("notified: TITLE") and a test can check it. Main thread.
#include <cstddef>
#include <deque>
#include <string>
#include <vector>

#include "platform/notify/DesktopNotifier.h"

namespace platform {

class RecordingNotifier final : public DesktopNotifier {
public:
    void Notify(const std::string& title, const std::string& body) override;
    std::optional<Notification> TakeClicked() override;

    // The user clicks the `index`th notification shown (as the desktop would report it).
    void Click(std::size_t index);

    const std::vector<Notification>& Shown() const { return shown_; }
    // One "notified: TITLE" line per notification, in order.
    std::vector<std::string> Lines() const;

private:
    std::vector<Notification> shown_;
    std::deque<Notification> clicked_;
};

}  // namespace platform
