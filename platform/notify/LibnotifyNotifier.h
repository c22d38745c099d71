#pragma once
// Desktop notifications through libnotify. Talking to the notification service is a D-Bus round
// trip that may take long (or time out when there is none), so it runs on a thread of its own with
// its own GLib main loop, which also hears the service tell that a bubble was clicked; Notify only
// queues. Each bubble's default action (a click on it) is kept for TakeClicked. When the desktop
// has no notification service, nothing is shown and the queue is dropped. Notify and TakeClicked
// from the main thread; the destructor stops the loop and waits for the thread.
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/notify/DesktopNotifier.h"

typedef struct _GMainContext GMainContext;
typedef struct _GMainLoop GMainLoop;
typedef struct _NotifyNotification NotifyNotification;

namespace platform {

class LibnotifyNotifier final : public DesktopNotifier {
public:
    explicit LibnotifyNotifier(std::string appName = "Keyfinch");
    ~LibnotifyNotifier() override;
    LibnotifyNotifier(const LibnotifyNotifier&) = delete;
    LibnotifyNotifier& operator=(const LibnotifyNotifier&) = delete;

    void Notify(const std::string& title, const std::string& body) override;
    std::optional<Notification> TakeClicked() override;

    // Called on the notifier's thread by the GLib callbacks.
    void ShowQueued();
    void Clicked(const Notification& notification);
    void Closed(NotifyNotification* bubble);

private:
    void Run();

    std::string appName_;
    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    // The notifier's thread only.
    bool started_ = false;
    bool available_ = false;
    std::vector<NotifyNotification*> live_;  // shown and not yet closed
    // Shared with the main thread.
    std::mutex lock_;
    std::deque<Notification> queue_;
    std::deque<Notification> clicked_;
    std::thread thread_;
};

}  // namespace platform
