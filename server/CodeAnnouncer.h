#pragma once
// Announces each new code once on the automatic-push topic: on its own thread it turns codes the
// store took since the last look into announcements and publishes them through the push route, so
// the push reaches devices and the topic's webhooks like any sent one. It looks when woken (a code
// added through this server) and every second besides (codes imported by another process). An
// announcement the broker did not take is tried again later; one it took is remembered as sent.
#include <spdlog/logger.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "server/DeliveryStore.h"
#include "server/PushSendRoute.h"
#include "server/Settings.h"

namespace server {

// The announcement's title or body text with "{reward}" and "{game}" filled in.
std::string FillAnnouncement(std::string_view text, const CodeAnnouncement& announcement);

class CodeAnnouncer {
public:
    CodeAnnouncer(DeliveryStore& store, PushSendRoute& route, AutoPushSettings settings,
                  std::chrono::milliseconds ackTimeout, std::shared_ptr<spdlog::logger> log);
    ~CodeAnnouncer();
    CodeAnnouncer(const CodeAnnouncer&) = delete;
    CodeAnnouncer& operator=(const CodeAnnouncer&) = delete;

    void Start();
    // Any thread: look for new codes now.
    void Wake();
    // Waits for the thread; answers still to come from the broker are dropped (tried again later).
    void Stop();

private:
    void Run();
    void RecordSent();

    DeliveryStore& store_;
    PushSendRoute& route_;
    const AutoPushSettings settings_;
    const std::chrono::milliseconds lease_;
    std::shared_ptr<spdlog::logger> log_;
    // Shared with the broker's answers, which may come after Stop.
    struct Shared {
        std::mutex lock;
        std::condition_variable wake;
        bool woken = false;
        bool stopping = false;
        std::vector<int> sent;  // code ids the broker took, not yet recorded
    };
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
    std::thread worker_;
};

}  // namespace server
