#pragma once
// The outgoing work in the shared PostgreSQL database, on one connection of its own that is opened
// again when it breaks. Claims lock the rows they take (FOR UPDATE SKIP LOCKED), so instances
// sharing the database never take the same work. Claims carry this instance's number, which it
// holds as a session advisory lock on that connection: the database server drops the lock when the
// instance's connection ends, so the claims of an instance that is gone are taken back at once,
// while those of one that is only slow keep their lease. Calls are serialised on the connection.
// Thread-safe.
#include <atomic>
#include <chrono>
#include <mutex>

#include "server/DeliveryStore.h"

namespace server {

class PostgresDeliveryStore final : public DeliveryStore {
public:
    static common::Result<std::unique_ptr<PostgresDeliveryStore>> Open(const std::string& url,
                                                                       DatabaseTimeouts timeouts);
    ~PostgresDeliveryStore() override;

    common::Result<int> AddWebhook(std::string_view url, std::string_view topic, WebhookFormat format,
                                   std::string_view secret) override;
    common::Result<std::vector<Webhook>> ListWebhooks() override;
    common::Result<bool> RemoveWebhook(int id) override;
    common::Result<int> QueueDeliveries(const PushMessage& message, std::int64_t now) override;
    common::Result<std::vector<WebhookDelivery>> ClaimDeliveries(std::int64_t now, std::int64_t leaseUntil,
                                                                 int limit,
                                                                 const std::vector<int>& busy) override;
    common::Status DeliverySucceeded(const WebhookDelivery& delivery, std::string_view status) override;
    common::Status DeliveryFailed(const WebhookDelivery& delivery, std::string_view status,
                                  std::int64_t nextTry) override;
    common::Status DeliveryAbandoned(const WebhookDelivery& delivery, std::string_view status) override;
    common::Result<std::optional<std::int64_t>> NextDeliveryDue(const std::vector<int>& busy) override;
    common::Result<std::vector<CodeAnnouncement>> ClaimAnnouncements(std::int64_t now,
                                                                     std::int64_t leaseUntil,
                                                                     int limit) override;
    common::Status AnnouncementSent(int codeId) override;

private:
    PostgresDeliveryStore(std::string url, DatabaseTimeouts timeouts);
    // Runs `work` in one transaction, connecting first when there is no open connection.
    template <typename T, typename Work>
    common::Result<T> Transact(Work&& work);

    // Takes this instance's advisory lock on a new connection, with a new number if another holds it.
    void HoldNumber();

    std::string url_;
    DatabaseTimeouts timeouts_;
    std::atomic<bool> claiming_ = false;  // claims are made: each connection takes the number's lock
    bool numberTried_ = false;            // on this connection
    std::int64_t number_ = 0;             // 0: claims carry no number (the lock could not be taken)
    std::mutex lock_;
    struct Link;  // the libpqxx connection
    std::unique_ptr<Link> link_;
};

}  // namespace server
