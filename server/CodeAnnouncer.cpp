/*
 * A single worker thread repeats one round: record what the broker accepted, claim announcements
 * from the store under a lease, hand them to the push route, then sleep until woken or a second
 * has passed. Broker answers do not touch the store themselves; they queue code ids in the shared
 * state and wake the worker, which records them in its next round. An announcement that gets no
 * acceptance becomes claimable again when its lease runs out. Start must come before Wake or Stop
 * can have an effect on a running worker.
 */
#include "server/CodeAnnouncer.h"

#include "server/TextRules.h"
#include "server/WebhookDispatcher.h"

namespace server {
namespace {

constexpr auto kLookEvery = std::chrono::seconds(1);
constexpr int kClaimBatch = 16;

}  // namespace

std::string FillAnnouncement(std::string_view text, const CodeAnnouncement& announcement) {
    // One pass per placeholder over the template only, so braces inside a reward stay as they are.
    std::string filled;
    // The steps of 8 and 6 are the lengths of "{reward}" and "{game}". Other text, an unknown or
    // unclosed brace included, is copied one character at a time.
    for (std::size_t at = 0; at < text.size();) {
        if (text.substr(at).starts_with("{reward}")) {
            filled += announcement.reward;
            at += 8;
        } else if (text.substr(at).starts_with("{game}")) {
            filled += announcement.game;
            at += 6;
        } else {
            filled += text[at++];
        }
    }
    return filled;
}

// The lease exceeds the acknowledgement timeout by five seconds: with a timeout of 10 s, a claim
// made now can be repeated after 15 s.
CodeAnnouncer::CodeAnnouncer(DeliveryStore& store, PushSendRoute& route, AutoPushSettings settings,
                             std::chrono::milliseconds ackTimeout, std::shared_ptr<spdlog::logger> log)
    : store_(store),
      route_(route),
      settings_(std::move(settings)),
      lease_(ackTimeout + std::chrono::seconds(5)),
      log_(std::move(log)) {}

CodeAnnouncer::~CodeAnnouncer() {
    Stop();
}

void CodeAnnouncer::Start() {
    worker_ = std::thread([this] { Run(); });
}

void CodeAnnouncer::Wake() {
    {
        std::lock_guard hold(shared_->lock);
        shared_->woken = true;
    }
    shared_->wake.notify_one();
}

// Can be called again, as the destructor does after an explicit Stop: the second call finds the
// thread no longer joinable.
void CodeAnnouncer::Stop() {
    {
        std::lock_guard hold(shared_->lock);
        shared_->stopping = true;
    }
    shared_->wake.notify_one();
    if (worker_.joinable()) {
        worker_.join();
    }
}

void CodeAnnouncer::RecordSent() {
    std::vector<int> sent;
    {
        std::lock_guard hold(shared_->lock);
        // Takes the whole queue in one swap, so the store is written without the lock and broker
        // answers need not wait for it.
        sent.swap(shared_->sent);
    }
    for (const int codeId : sent) {
        if (auto recorded = store_.AnnouncementSent(codeId); !recorded.ok()) {
            // Left unsent, it goes out again with the same message id, which devices drop.
            log_->error("announcement of code {} not recorded as sent: {}", codeId,
                        EscapeForLog(recorded.error()));
        }
    }
}

void CodeAnnouncer::Run() {
    bool refused = false;  // logged once per outage of the database
    for (;;) {
        RecordSent();
        const std::int64_t now = NowMillis();
        // New codes become announcements at once, but while the broker is away none is claimed:
        // it would only wait out its lease.
        auto claimed =
            store_.ClaimAnnouncements(now, now + lease_.count(), route_.BrokerConnected() ? kClaimBatch : 0);
        if (!claimed.ok()) {
            if (!refused) {
                log_->error("new codes not announced yet: {}", EscapeForLog(claimed.error()));
            }
            refused = true;
        } else {
            if (refused) {
                log_->info("announcing new codes again");
            }
            refused = false;
            for (const auto& announcement : claimed.value()) {
                const PushMessage message{announcement.messageId, settings_.topic,
                                          FillAnnouncement(settings_.title, announcement),
                                          FillAnnouncement(settings_.body, announcement)};
                // The callback holds its own reference to the shared state and a copy of the id,
                // not the announcer, so it stays valid after the announcer is destroyed.
                route_.Announce(message, [shared = shared_, codeId = announcement.codeId](bool accepted) {
                    if (!accepted) {
                        return;  // claimed again once the lease is over
                    }
                    {
                        std::lock_guard hold(shared->lock);
                        shared->sent.push_back(codeId);
                        shared->woken = true;
                    }
                    shared->wake.notify_one();
                });
                log_->info("announcing code {} on topic {}", announcement.codeId, settings_.topic);
            }
        }
        std::unique_lock hold(shared_->lock);
        // The flags are checked before sleeping, so a wake that came during the round is not lost;
        // it starts the next round at once.
        shared_->wake.wait_for(hold, kLookEvery, [this] { return shared_->woken || shared_->stopping; });
        if (shared_->stopping) {
            // RecordSent locks the same non-recursive mutex, so it must be released first. This
            // last call saves acceptances that arrived since the round began.
            hold.unlock();
            RecordSent();
            return;
        }
        shared_->woken = false;
    }
}

}  // namespace server
