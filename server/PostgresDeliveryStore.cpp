/*
 * Keeps webhooks, their queued deliveries and the announcements of new codes in PostgreSQL tables,
 * with each operation run as one transaction through Transact. Work moves by its next_try time:
 * queuing makes a delivery due at once, a claim pushes the time to the end of a lease, and the
 * outcome call deletes the row, sets a retry or marks it sent. Work whose outcome is not reported
 * falls due again when the lease ends, or sooner when the claiming instance's advisory lock is
 * gone.
 */
#include "server/PostgresDeliveryStore.h"

#include <algorithm>
#include <pqxx/pqxx>

#include <sodium.h>

#include "server/Tokens.h"

namespace server {
namespace {

// The first key of the instances' advisory locks ("KFCL"); the second is the instance's number.
constexpr int kInstanceLocks = 0x4b46'434c;

// Makes the claims in `table` (rows `open` selects) of instances whose lock nobody holds any more
// due at $1; $2 is this instance's own number.
std::string TakeBackGone(const char* table, const char* open) {
    // PostgreSQL lists a two-key advisory lock in pg_locks with objsubid 2, the first key as
    // classid and the second as objid; such locks are separate for each database. For example, at
    // 400 a claim by number 7 with a lease to 1000 gets next_try 400 once 7's lock is gone, so the
    // claim query that follows can take it. Claims without a number are left to their lease.
    return std::string("UPDATE ") + table + " SET next_try = $1, claimed_by = NULL WHERE " + open +
           " AND next_try > $1 AND claimed_by IS NOT NULL AND claimed_by <> $2 AND claimed_by NOT IN ("
           "SELECT objid::bigint FROM pg_locks WHERE locktype = 'advisory' AND granted AND objsubid = 2 "
           "AND classid = " +
           std::to_string(kInstanceLocks) +
           " AND database = (SELECT oid FROM pg_database WHERE datname = current_database()))";
}

}  // namespace

struct PostgresDeliveryStore::Link {
    explicit Link(const std::string& url) : connection(url) {}
    pqxx::connection connection;
};

PostgresDeliveryStore::PostgresDeliveryStore(std::string url, DatabaseTimeouts timeouts)
    : url_(std::move(url)), timeouts_(timeouts) {}

PostgresDeliveryStore::~PostgresDeliveryStore() = default;

common::Result<std::unique_ptr<PostgresDeliveryStore>> PostgresDeliveryStore::Open(
    const std::string& url, DatabaseTimeouts timeouts) {
    auto store = std::unique_ptr<PostgresDeliveryStore>(new PostgresDeliveryStore(url, timeouts));
    // Connects at once and reads a table, so that a wrong URL or a missing webhooks table fails
    // here.
    auto reached = store->Transact<int>(
        [](pqxx::work& txn) { return txn.exec1("SELECT count(*) FROM webhooks")[0].as<int>(); });
    if (!reached.ok()) {
        return common::Error{reached.error()};
    }
    return store;
}

// An exception from connecting, the work or the commit becomes an Error, and leaving the scope
// before the commit rolls back. The failed call is not tried again; if the connection was lost,
// the next call opens a new one.
template <typename T, typename Work>
common::Result<T> PostgresDeliveryStore::Transact(Work&& work) {
    std::lock_guard hold(lock_);
    try {
        if (!link_ || !link_->connection.is_open()) {
            link_.reset();
            std::string url = url_;
            // A limit already in the URL wins, and zero adds none. With 5, a URL ending in /db
            // gets ?connect_timeout=5 and one ending in ?sslmode=require gets &connect_timeout=5.
            if (url.find("connect_timeout=") == std::string::npos && timeouts_.connect.count() > 0) {
                url += (url.find('?') == std::string::npos ? "?" : "&") +
                       ("connect_timeout=" + std::to_string(timeouts_.connect.count()));
            }
            link_ = std::make_unique<Link>(url);
            link_->connection.set_variable("statement_timeout", std::to_string(timeouts_.statement.count()));
            numberTried_ = false;
        }
        // Done before the transaction opens, since libpqxx allows one transaction object on a
        // connection at a time and HoldNumber uses its own.
        if (claiming_ && !numberTried_) {
            HoldNumber();
        }
        pqxx::work txn(link_->connection);
        T value = work(txn);
        txn.commit();
        return value;
    } catch (const std::exception& e) {
        if (link_ && !link_->connection.is_open()) {
            link_.reset();
        }
        return common::Error{std::string("PostgreSQL: ") + e.what()};
    }
}

// Tries up to eight numbers without waiting for a lock. If none can be had, number_ is left at 0
// and claims are stored without an owner.
void PostgresDeliveryStore::HoldNumber() {
    numberTried_ = true;
    pqxx::nontransaction txn(link_->connection);
    // The same number again after a new connection, unless the old one's session still holds it.
    for (int attempt = 0; attempt < 8; ++attempt) {
        if (number_ == 0) {
            if (sodium_init() < 0) {
                return;
            }
            // Gives 1 to 0x7ffffffe: never 0, which means no number, and within PostgreSQL's
            // signed 32-bit key.
            number_ = std::int64_t{randombytes_uniform(0x7fff'fffe)} + 1;
        }
        if (txn.exec_params1("SELECT pg_try_advisory_lock($1, $2)", kInstanceLocks,
                             static_cast<int>(number_))[0]
                .as<bool>()) {
            return;
        }
        number_ = 0;
    }
}

common::Result<int> PostgresDeliveryStore::AddWebhook(std::string_view url, std::string_view topic,
                                                      WebhookFormat format, std::string_view secret) {
    return Transact<int>([&](pqxx::work& txn) {
        return txn
            .exec_params1(
                "INSERT INTO webhooks (url, topic, format, secret) VALUES ($1, $2, $3, $4) RETURNING id",
                std::string(url), std::string(topic), std::string(WebhookFormatName(format)),
                std::string(secret))[0]
            .as<int>();
    });
}

common::Result<std::vector<Webhook>> PostgresDeliveryStore::ListWebhooks() {
    return Transact<std::vector<Webhook>>([&](pqxx::work& txn) {
        std::vector<Webhook> hooks;
        for (const auto& row : txn.exec(
                 "SELECT id, url, topic, format, secret, last_status, failing FROM webhooks ORDER BY id")) {
            hooks.push_back(
                Webhook{row[0].as<int>(), row[1].as<std::string>(), row[2].as<std::string>(),
                        ParseWebhookFormat(row[3].as<std::string>()).value_or(WebhookFormat::Json),
                        row[4].as<std::string>(), row[5].as<std::string>(), row[6].as<bool>()});
        }
        return hooks;
    });
}

common::Result<bool> PostgresDeliveryStore::RemoveWebhook(int id) {
    return Transact<bool>([&](pqxx::work& txn) {
        txn.exec_params("DELETE FROM webhook_deliveries WHERE webhook_id = $1", id);
        return txn.exec_params("DELETE FROM webhooks WHERE id = $1", id).affected_rows() > 0;
    });
}

common::Result<int> PostgresDeliveryStore::QueueDeliveries(const PushMessage& message, std::int64_t now) {
    return Transact<int>([&](pqxx::work& txn) {
        const auto hooks =
            txn.exec_params("SELECT id, format FROM webhooks WHERE topic = $1 ORDER BY id", message.topic);
        for (const auto& row : hooks) {
            const auto format = ParseWebhookFormat(row[1].as<std::string>()).value_or(WebhookFormat::Json);
            // The body is built now, for the webhook's current format, and each claim returns this
            // stored text. first_queued and next_try both get now, so the delivery is due at once.
            txn.exec_params(
                "INSERT INTO webhook_deliveries (webhook_id, body, first_queued, next_try) VALUES ($1, $2, "
                "$3, $3)",
                row[0].as<int>(), WebhookBody(message, format), now);
        }
        return static_cast<int>(hooks.size());
    });
}

common::Result<std::vector<WebhookDelivery>> PostgresDeliveryStore::ClaimDeliveries(
    std::int64_t now, std::int64_t leaseUntil, int limit, const std::vector<int>& busy) {
    // Set before Transact, so that this very call already takes the number's lock if the
    // connection has not tried yet.
    claiming_ = true;
    // The first due delivery of each webhook (one at a time per receiver, in order), locked; the
    // outer check drops one that another instance claimed meanwhile.
    const std::string claim =
        "UPDATE webhook_deliveries d SET next_try = $2, claimed_by = NULLIF($4, 0) FROM webhooks w "
        "WHERE w.id = d.webhook_id AND d.id IN (SELECT id FROM webhook_deliveries WHERE next_try <= $1 AND "
        "id IN ("
        "SELECT id FROM (SELECT id, next_try, row_number() OVER (PARTITION BY webhook_id ORDER BY next_try, "
        "id) "
        "AS place FROM webhook_deliveries WHERE next_try <= $1" +
        NotOfWebhooks(busy) +
        ") per_webhook WHERE place = 1 ORDER BY next_try, id LIMIT $3) FOR UPDATE SKIP LOCKED) "
        "RETURNING d.id, d.webhook_id, w.url, w.secret, d.body, d.first_queued, d.attempts";
    return Transact<std::vector<WebhookDelivery>>([&](pqxx::work& txn) {
        // Runs ahead of the claim, so rows taken back can be claimed in the same call. number_ is
        // read inside the work because HoldNumber may have changed it just before.
        txn.exec_params(TakeBackGone("webhook_deliveries", "true"), now, number_);
        // With now 100 and limit 5, webhook 1 holding deliveries 10 (due 50) and 11 (due 60) and
        // webhook 2 holding 12 (due 55), the claim returns 10 and 12; 11 has place 2 and stays.
        // The locking select is wrapped around the ranking one because PostgreSQL does not allow
        // FOR UPDATE together with window functions.
        const auto rows = txn.exec_params(claim, now, leaseUntil, limit, number_);
        std::vector<WebhookDelivery> claimed;
        for (const auto& row : rows) {
            claimed.push_back(WebhookDelivery{row[0].as<std::int64_t>(), row[1].as<int>(),
                                              row[2].as<std::string>(), row[3].as<std::string>(),
                                              row[4].as<std::string>(), row[5].as<std::int64_t>(),
                                              row[6].as<int>()});
        }
        std::sort(claimed.begin(), claimed.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
        return claimed;
    });
}

common::Status PostgresDeliveryStore::DeliverySucceeded(const WebhookDelivery& delivery,
                                                        std::string_view status) {
    return StatusOf(Transact<int>([&](pqxx::work& txn) {
        // The row lives until its outcome is stored, so an instance that ends between sending and
        // this call leaves the delivery to be claimed again.
        txn.exec_params("DELETE FROM webhook_deliveries WHERE id = $1", delivery.id);
        txn.exec_params("UPDATE webhooks SET failing = false, last_status = $2 WHERE id = $1",
                        delivery.webhookId, std::string(status));
        return 0;
    }));
}

common::Status PostgresDeliveryStore::DeliveryFailed(const WebhookDelivery& delivery, std::string_view status,
                                                     std::int64_t nextTry) {
    return StatusOf(Transact<int>([&](pqxx::work& txn) {
        // claimed_by must go along with the lease: a retry set for later that still named its
        // claimer would look like a running claim to TakeBackGone, which would make it due at once
        // when that instance goes.
        txn.exec_params(
            "UPDATE webhook_deliveries SET attempts = attempts + 1, next_try = $2, claimed_by = NULL "
            "WHERE id = $1",
            delivery.id, nextTry);
        txn.exec_params("UPDATE webhooks SET last_status = $2 WHERE id = $1", delivery.webhookId,
                        std::string(status));
        return 0;
    }));
}

common::Status PostgresDeliveryStore::DeliveryAbandoned(const WebhookDelivery& delivery,
                                                        std::string_view status) {
    return StatusOf(Transact<int>([&](pqxx::work& txn) {
        txn.exec_params("DELETE FROM webhook_deliveries WHERE id = $1", delivery.id);
        txn.exec_params("UPDATE webhooks SET failing = true, last_status = $2 WHERE id = $1",
                        delivery.webhookId, std::string(status));
        return 0;
    }));
}

common::Result<std::optional<std::int64_t>> PostgresDeliveryStore::NextDeliveryDue(
    const std::vector<int>& busy) {
    const std::string query = "SELECT min(next_try) FROM webhook_deliveries WHERE true" + NotOfWebhooks(busy);
    return Transact<std::optional<std::int64_t>>([&](pqxx::work& txn) -> std::optional<std::int64_t> {
        const auto row = txn.exec1(query);
        // min over no rows is one row holding null, so exec1 succeeds on an empty queue. Claimed
        // deliveries count too, with the end of their lease.
        if (row[0].is_null()) {
            return std::nullopt;
        }
        return row[0].as<std::int64_t>();
    });
}

common::Result<std::vector<CodeAnnouncement>> PostgresDeliveryStore::ClaimAnnouncements(
    std::int64_t now, std::int64_t leaseUntil, int limit) {
    claiming_ = true;
    return Transact<std::vector<CodeAnnouncement>>([&](pqxx::work& txn) {
        // The row lock makes instances take new codes one after the other.
        const auto through = txn.exec1("SELECT last_code_id FROM announced_through FOR UPDATE");
        if (through[0].is_null()) {
            // The first look: every code stored so far is old news.
            txn.exec(
                "INSERT INTO code_announcements (code, code_id, reward, game, message_id, sent) "
                "SELECT code, id, reward, game, '', true FROM codes ON CONFLICT (code) DO NOTHING");
            // With no codes yet the marker becomes 0, not null, so the first code to arrive later
            // is announced rather than taken for old.
            txn.exec("UPDATE announced_through SET last_code_id = (SELECT coalesce(max(id), 0) FROM codes)");
            return std::vector<CodeAnnouncement>{};
        }
        const int last = through[0].as<int>();
        const auto fresh =
            txn.exec_params("SELECT id, code, reward, game FROM codes WHERE id > $1 ORDER BY id", last);
        for (const auto& row : fresh) {
            // The message id is made once and stored, so an announcement claimed again after its
            // lease keeps the same one.
            txn.exec_params(
                "INSERT INTO code_announcements (code, code_id, reward, game, message_id) "
                "VALUES ($1, $2, $3, $4, $5) ON CONFLICT (code) DO NOTHING",
                row[1].as<std::string>(), row[0].as<int>(), row[2].as<std::string>(),
                row[3].as<std::string>(), NewToken());
        }
        if (!fresh.empty()) {
            // With the marker at 40 and new codes 41 and 43, it moves to 43. It commits together
            // with the rows above, so a failure undoes both.
            txn.exec_params("UPDATE announced_through SET last_code_id = $1", fresh.back()[0].as<int>());
        }
        txn.exec_params(TakeBackGone("code_announcements", "NOT sent"), now, number_);
        // An announcement that could not be sent needs no call: it stays unsent and falls due
        // again at leaseUntil.
        const auto rows = txn.exec_params(
            "UPDATE code_announcements SET next_try = $2, claimed_by = NULLIF($4, 0) WHERE code IN (SELECT "
            "code "
            "FROM code_announcements WHERE NOT sent AND next_try <= $1 ORDER BY code_id LIMIT $3 FOR UPDATE "
            "SKIP LOCKED) RETURNING code_id, reward, game, message_id",
            now, leaseUntil, limit, number_);
        std::vector<CodeAnnouncement> claimed;
        for (const auto& row : rows) {
            claimed.push_back(CodeAnnouncement{row[0].as<int>(), row[1].as<std::string>(),
                                               row[2].as<std::string>(), row[3].as<std::string>()});
        }
        std::sort(claimed.begin(), claimed.end(),
                  [](const auto& a, const auto& b) { return a.codeId < b.codeId; });
        return claimed;
    });
}

common::Status PostgresDeliveryStore::AnnouncementSent(int codeId) {
    return StatusOf(Transact<int>([&](pqxx::work& txn) {
        // Marked, not deleted: the row is what lets ON CONFLICT skip a code that is stored again
        // under a new id.
        txn.exec_params("UPDATE code_announcements SET sent = true WHERE code_id = $1", codeId);
        return 0;
    }));
}

}  // namespace server
