#pragma once
// Desktop notifications through libnotify. Talking to the notification service is a D-Bus round
// trip that may take long (or time out when there is none), so it runs on a thread of its own;
// Notify only queues. When the desktop has no notification service, nothing is shown and the
// queue is dropped. Notify from the main thread; the destructor waits for the thread.
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "platform/notify/DesktopNotifier.h"

namespace platform {

class LibnotifyNotifier final : public DesktopNotifier {
public:
    explicit LibnotifyNotifier(std::string appName = "Keyfinch");
    ~LibnotifyNotifier() override;
    LibnotifyNotifier(const LibnotifyNotifier&) = delete;
    LibnotifyNotifier& operator=(const LibnotifyNotifier&) = delete;

    void Notify(const std::string& title, const std::string& body) override;

private:
    void Run();

    std::string appName_;
    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<std::pair<std::string, std::string>> queue_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace platform
