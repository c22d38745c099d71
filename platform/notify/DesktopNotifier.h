#pragma once
// Shows a message outside the app window (the desktop's notification bubble). Main thread.
#include <string>

namespace platform {

class DesktopNotifier {
public:
    virtual ~DesktopNotifier() = default;
    // Never waits for the desktop: a notifier without a notification service shows nothing.
    virtual void Notify(const std::string& title, const std::string& body) = 0;
};

}  // namespace platform
