#pragma once
// The service's outgoing work, kept in the database so that nothing is lost when the server stops
// or crashes: the webhooks and the deliveries still owed to them, and the announcements of new
// codes for the automatic push. Work is claimed before it is attempted (hidden from other claims
// until a lease runs out), so several instances on one shared database never attempt the same
// delivery at once. Work whose attempt was cut off comes back at once when its instance is seen to
// be gone (each store says how), else after the lease. Times are Unix milliseconds. No exception
// leaves a store; thread-safe.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/Result.h"
#include "server/Settings.h"
#include "server/WebhookMessage.h"

namespace server {

struct Webhook {
    int id = 0;
    std::string url;
    std::string topic;
    WebhookFormat format = WebhookFormat::Json;
    std::string secret;
    std::string lastStatus;  // empty before the first attempt
    bool failing = false;    // a delivery ran out of retries, and none has succeeded since
};

struct WebhookDelivery {
    std::int64_t id = 0;
    int webhookId = 0;
    std::string url;
    std::string secret;
    std::string body;
    std::int64_t firstQueued = 0;
    int attempts = 0;  // made before this one
};

// A new code to be announced; the message id stays the same across attempts, so devices drop
// the repeat when the broker took an attempt whose acknowledgement was lost.
struct CodeAnnouncement {
    int codeId = 0;
    std::string reward;
    std::string game;
    std::string messageId;
};

class DeliveryStore {
public:
    virtual ~DeliveryStore() = default;

    virtual common::Result<int> AddWebhook(std::string_view url, std::string_view topic, WebhookFormat format,
                                           std::string_view secret) = 0;
    // Ordered by id.
    virtual common::Result<std::vector<Webhook>> ListWebhooks() = 0;
    // Also drops its pending deliveries. False when there was no such webhook.
    virtual common::Result<bool> RemoveWebhook(int id) = 0;

    // Queues one delivery of `message` for each webhook of its topic; returns how many.
    virtual common::Result<int> QueueDeliveries(const PushMessage& message, std::int64_t now) = 0;
    // Up to `limit` deliveries due at `now`, oldest first, each hidden from other claims until
    // `leaseUntil`: at most one per webhook (the one due first), and none of the webhooks in `busy`.
    virtual common::Result<std::vector<WebhookDelivery>> ClaimDeliveries(std::int64_t now,
                                                                         std::int64_t leaseUntil, int limit,
                                                                         const std::vector<int>& busy) = 0;
    // The delivery is done: removed; the webhook's last status is `status` and it is not failing.
    virtual common::Status DeliverySucceeded(const WebhookDelivery& delivery, std::string_view status) = 0;
    // Tried again from `nextTry`.
    virtual common::Status DeliveryFailed(const WebhookDelivery& delivery, std::string_view status,
                                          std::int64_t nextTry) = 0;
    // Out of retries: removed, and the webhook is marked failing.
    virtual common::Status DeliveryAbandoned(const WebhookDelivery& delivery, std::string_view status) = 0;
    // When the next queued delivery of a webhook not in `busy` falls due; empty when none is queued.
    virtual common::Result<std::optional<std::int64_t>> NextDeliveryDue(const std::vector<int>& busy) = 0;

    // Turns codes stored since the last call into announcements (a code whose text was announced
    // before, e.g. one imported again after --replace, is not announced again; edits never are),
    // then claims up to `limit` announcements not yet sent, each until `leaseUntil`. The first call
    // takes the codes stored until then as old news: they are never announced.
    virtual common::Result<std::vector<CodeAnnouncement>> ClaimAnnouncements(std::int64_t now,
                                                                             std::int64_t leaseUntil,
                                                                             int limit) = 0;
    virtual common::Status AnnouncementSent(int codeId) = 0;
};

// " AND webhook_id NOT IN (...)" for the webhooks in `busy`, or nothing when there are none.
std::string NotOfWebhooks(const std::vector<int>& busy);

// The outcome of a write whose value does not matter.
template <typename T>
common::Status StatusOf(const common::Result<T>& result) {
    return result.ok() ? common::Status::Ok() : common::Status(common::Error{result.error()});
}

// Opens the outgoing work of the database at `url` (as OpenStore takes it), whose schema OpenStore
// has already brought to the current version.
common::Result<std::unique_ptr<DeliveryStore>> OpenDeliveryStore(std::string_view url,
                                                                 DatabaseTimeouts timeouts = {});

}  // namespace server
