#pragma once
// The outgoing work in the embedded SQLite file, on a connection of its own (the file is in WAL
// mode, so its reads do not hold up the code store, and writers wait for each other through
// SQLite's busy timeout). Calls are serialised on that connection. Claims carry the number of the
// instance that made them, alive as long as it holds its byte of the database's LivenessFile, so
// the claims of an instance that is gone (on the same host, as SQLite's own locking requires) are
// taken back at once. Thread-safe.
#include <memory>
#include <mutex>

#include "server/DeliveryStore.h"
#include "server/LivenessFile.h"

namespace server {

class SqliteDatabase;

class SqliteDeliveryStore final : public DeliveryStore {
public:
    static common::Result<std::unique_ptr<SqliteDeliveryStore>> Open(const std::string& path);
    ~SqliteDeliveryStore() override;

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
    SqliteDeliveryStore(std::unique_ptr<SqliteDatabase> db, std::string livenessPath);
    // Runs `work` in BEGIN IMMEDIATE ... COMMIT (rolled back when it throws).
    template <typename T, typename Work>
    common::Result<T> Transact(Work&& work);
    // Runs `work` outside a transaction: one statement, which SQLite reads from one snapshot.
    template <typename T, typename Work>
    common::Result<T> Read(Work&& work);
    // Whether `query` (?1 bound to `now`) answers true: a read, so that looking for work takes no
    // write lock while there is none.
    bool Holds(const char* query, std::int64_t now);
    // This instance's number for its claims: 0 when it cannot be told apart from others (no
    // liveness file), its leases then simply run out. Opens the file on the first call.
    std::int64_t Claimer();
    // The other instances holding unexpired claims in `table` (rows `open` selects) that are gone.
    std::vector<std::int64_t> GoneClaimers(const char* table, const char* open, std::int64_t now);
    // Makes the claims of the `gone` instances in `table` due at `now`; inside a transaction.
    void TakeBack(const char* table, const std::vector<std::int64_t>& gone, std::int64_t now);

    std::mutex lock_;
    std::unique_ptr<SqliteDatabase> db_;
    const std::string livenessPath_;
    std::once_flag livenessOpened_;
    std::unique_ptr<LivenessFile> liveness_;  // null without a file: claims carry no number
};

}  // namespace server
