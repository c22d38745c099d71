#pragma once
// Shows a message outside the app window (the desktop's notification bubble), and tells of the
// bubbles the user clicked. Main thread.
#include <optional>
#include <string>

namespace platform {

struct Notification {
    std::string title;
    std::string body;
};

class DesktopNotifier {
public:
    virtual ~DesktopNotifier() = default;
    // Never waits for the desktop: a notifier without a notification service shows nothing.
    virtual void Notify(const std::string& title, const std::string& body) = 0;
    // The notification the user clicked (its default action) since the last call, oldest first;
    // none when no click is waiting.
    virtual std::optional<Notification> TakeClicked() { return std::nullopt; }
};

}  // namespace platform
