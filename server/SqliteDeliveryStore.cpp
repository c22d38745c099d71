/*
 * Keeps two queues in SQLite, webhook deliveries and code announcements, and leases their rows to
 * the instances that send them. A row is due once next_try is not later than now; claiming moves
 * next_try to the lease's end and notes the claimer, so a row whose sender never reports back
 * falls due again by itself. Claims look for work with plain reads first and start a write
 * transaction only when there may be some. Transact and Read turn what OrThrow throws back into an
 * Error; both hold the same non-recursive mutex, so their work must not call either again.
 */
#include "server/SqliteDeliveryStore.h"

#include <chrono>
#include <utility>

#include "server/SqliteDatabase.h"
#include "server/Tokens.h"

namespace server {
namespace {

// A claim's instance number, or NULL for an instance that cannot be told apart.
void BindClaimer(SqliteStatement& stmt, int index, std::int64_t claimer) {
    // A claim stored with NULL is passed over by GoneClaimers, so it ends only when it is settled
    // or its lease runs out.
    if (claimer != 0) {
        stmt.Bind(index, claimer);
    }  // an unbound parameter is NULL
}

// Throws when the statement fails, so it belongs inside Transact, where the throw becomes a
// rollback.
void Run(SqliteDatabase& db, const char* sql, std::int64_t first) {
    auto stmt = OrThrow(db.Prepare(sql));
    OrThrow(stmt.Bind(1, first).Run());
}

void Run(SqliteDatabase& db, const char* sql, std::int64_t first, std::string_view second) {
    auto stmt = OrThrow(db.Prepare(sql));
    OrThrow(stmt.Bind(1, first).Bind(2, second).Run());
}

}  // namespace

common::Result<std::unique_ptr<SqliteDeliveryStore>> SqliteDeliveryStore::Open(const std::string& path) {
    auto db = SqliteDatabase::Open(path, SQLITE_OPEN_READWRITE, std::chrono::seconds{5});
    if (!db.ok()) {
        return common::Error{db.error()};
    }
    for (const char* pragma : {"PRAGMA synchronous=FULL", "PRAGMA foreign_keys=ON"}) {
        if (auto set = db.value()->Execute(pragma); !set.ok()) {
            return common::Error{"cannot set up " + path + ": " + set.error()};
        }
    }
    return std::unique_ptr<SqliteDeliveryStore>(
        new SqliteDeliveryStore(std::move(db).value(), path + "-instances"));
}

SqliteDeliveryStore::SqliteDeliveryStore(std::unique_ptr<SqliteDatabase> db, std::string livenessPath)
    : db_(std::move(db)), livenessPath_(std::move(livenessPath)) {}

// Defaulted here because the header only forward-declares SqliteDatabase, and unique_ptr needs the
// full type to delete it.
SqliteDeliveryStore::~SqliteDeliveryStore() = default;

// IMMEDIATE takes the write lock at the start, where the busy timeout can wait for it. A
// transaction that began by reading and wrote later could be refused halfway, because another
// connection had written in between.
template <typename T, typename Work>
common::Result<T> SqliteDeliveryStore::Transact(Work&& work) {
    std::lock_guard hold(lock_);
    if (auto begun = db_->Execute("BEGIN IMMEDIATE"); !begun.ok()) {
        return common::Error{begun.error()};
    }
    try {
        T value = work();
        // By now `work` has returned, so the statements local to it are finalized. A COMMIT that
        // fails throws as well and ends in the rollback below.
        OrThrow(db_->Execute("COMMIT"));
        return value;
    } catch (const std::exception& e) {
        (void)db_->Execute("ROLLBACK");  // fails when SQLite already rolled back
        return common::Error{e.what()};
    }
}

// Shares the mutex with Transact, so a read never lands in the middle of another thread's
// transaction on this connection.
template <typename T, typename Work>
common::Result<T> SqliteDeliveryStore::Read(Work&& work) {
    std::lock_guard hold(lock_);
    try {
        return work();
    } catch (const std::exception& e) {
        return common::Error{e.what()};
    }
}

common::Result<int> SqliteDeliveryStore::AddWebhook(std::string_view url, std::string_view topic,
                                                    WebhookFormat format, std::string_view secret) {
    return Transact<int>([&] {
        auto stmt = OrThrow(
            db_->Prepare("INSERT INTO webhooks (url, topic, format, secret) VALUES (?1, ?2, ?3, ?4)"));
        stmt.Bind(1, url).Bind(2, topic).Bind(3, WebhookFormatName(format)).Bind(4, secret);
        OrThrow(stmt.Run());
        // Read while the mutex is still held, so no other thread's insert can replace the id.
        return static_cast<int>(db_->LastInsertId());
    });
}

common::Result<std::vector<Webhook>> SqliteDeliveryStore::ListWebhooks() {
    return Read<std::vector<Webhook>>([&] {
        auto stmt = OrThrow(db_->Prepare(
            "SELECT id, url, topic, format, secret, last_status, failing FROM webhooks ORDER BY id"));
        std::vector<Webhook> hooks;
        while (OrThrow(stmt.Step())) {
            // Columns are read by position and must keep the order of the SELECT. A stored format
            // name that does not parse is taken as Json, and a NULL last_status reads as an empty
            // string.
            hooks.push_back(Webhook{static_cast<int>(stmt.Int(0)), stmt.Text(1), stmt.Text(2),
                                    ParseWebhookFormat(stmt.Text(3)).value_or(WebhookFormat::Json),
                                    stmt.Text(4), stmt.Text(5), stmt.Int(6) != 0});
        }
        return hooks;
    });
}

common::Result<bool> SqliteDeliveryStore::RemoveWebhook(int id) {
    return Transact<bool>([&] {
        // The order matters for the result: Changes covers only the last statement. For a webhook
        // with three queued deliveries the first DELETE removes 3 rows and the second 1, so the
        // answer is true; for an unknown id the second removes 0 and it is false.
        Run(*db_, "DELETE FROM webhook_deliveries WHERE webhook_id = ?1", id);
        Run(*db_, "DELETE FROM webhooks WHERE id = ?1", id);
        return db_->Changes() > 0;
    });
}

common::Result<int> SqliteDeliveryStore::QueueDeliveries(const PushMessage& message, std::int64_t now) {
    return Transact<int>([&] {
        // The webhooks are collected first, and the inner block finalizes the SELECT before the
        // inserts begin.
        std::vector<std::pair<std::int64_t, WebhookFormat>> hooks;
        {
            auto stmt = OrThrow(db_->Prepare("SELECT id, format FROM webhooks WHERE topic = ?1 ORDER BY id"));
            stmt.Bind(1, message.topic);
            while (OrThrow(stmt.Step())) {
                hooks.emplace_back(stmt.Int(0),
                                   ParseWebhookFormat(stmt.Text(1)).value_or(WebhookFormat::Json));
            }
        }
        for (const auto& [id, format] : hooks) {
            auto stmt = OrThrow(
                db_->Prepare("INSERT INTO webhook_deliveries (webhook_id, body, first_queued, next_try) "
                             "VALUES (?1, ?2, ?3, ?3)"));
            // ?3 fills both first_queued and next_try, so a delivery is due at once. The body is
            // fixed here in the webhook's present format, whereas the URL and secret are looked up
            // when the delivery is claimed.
            stmt.Bind(1, id).Bind(2, WebhookBody(message, format)).Bind(3, now);
            OrThrow(stmt.Run());
        }
        // Zero when no webhook has the topic, which is not an error. One failed insert rolls back
        // the whole batch.
        return static_cast<int>(hooks.size());
    });
}

bool SqliteDeliveryStore::Holds(const char* query, std::int64_t now) {
    auto held = Read<bool>([&] {
        auto stmt = OrThrow(db_->Prepare(query));
        stmt.Bind(1, now);
        return OrThrow(stmt.Step()) && stmt.Int(0) != 0;
    });
    return !held.ok() || held.value();  // a failure: the write transaction then reports it
}

std::int64_t SqliteDeliveryStore::Claimer() {
    // Tried once: when Hold returns an error, this instance stays at 0 for its lifetime. call_once
    // also lets several threads arrive here together without lock_.
    std::call_once(livenessOpened_, [this] {
        if (auto held = LivenessFile::Hold(livenessPath_); held.ok()) {
            liveness_ = std::move(held).value();
        }
    });
    return liveness_ ? liveness_->Number() : 0;
}

std::vector<std::int64_t> SqliteDeliveryStore::GoneClaimers(const char* table, const char* open,
                                                            std::int64_t now) {
    const std::int64_t self = Claimer();
    if (self == 0) {
        return {};  // without a file of its own, this instance cannot see the others' either
    }
    // `table` and `open` become part of the SQL text, so pass only constants from this code.
    // next_try > ?1 limits the search to leases still running, since expired ones are due anyway.
    // A failed delivery waiting for its retry also has a later next_try, but DeliveryFailed has
    // cleared its claimed_by.
    const std::string query = std::string("SELECT DISTINCT claimed_by FROM ") + table + " WHERE " + open +
                              " AND next_try > ?1 AND claimed_by IS NOT NULL AND claimed_by <> ?2";
    auto claimers = Read<std::vector<std::int64_t>>([&] {
        auto stmt = OrThrow(db_->Prepare(query.c_str()));
        stmt.Bind(1, now).Bind(2, self);
        std::vector<std::int64_t> found;
        while (OrThrow(stmt.Step())) {
            found.push_back(stmt.Int(0));
        }
        return found;
    });
    std::vector<std::int64_t> gone;
    // When the read fails nobody counts as gone, and the claims simply wait for their leases or a
    // later call. Alive is asked after Read has released lock_, so checking the liveness file
    // holds up no other call.
    if (claimers.ok()) {
        for (const std::int64_t claimer : claimers.value()) {
            if (!liveness_->Alive(claimer)) {
                gone.push_back(claimer);
            }
        }
    }
    return gone;
}

void SqliteDeliveryStore::TakeBack(const char* table, const std::vector<std::int64_t>& gone,
                                   std::int64_t now) {
    // Repeats the conditions on claimer and lease, because a claim may have been settled since
    // GoneClaimers looked. With now 1000 and a lease to 1060, next_try drops to 1000, and the pick
    // later in the same transaction already finds the row due. The number of attempts stays as it
    // was.
    const std::string update =
        std::string("UPDATE ") + table +
        " SET next_try = ?1, claimed_by = NULL WHERE claimed_by = ?2 AND next_try > ?1";
    for (const std::int64_t claimer : gone) {
        auto stmt = OrThrow(db_->Prepare(update.c_str()));
        stmt.Bind(1, now).Bind(2, claimer);
        OrThrow(stmt.Run());
    }
}

common::Result<std::vector<WebhookDelivery>> SqliteDeliveryStore::ClaimDeliveries(
    std::int64_t now, std::int64_t leaseUntil, int limit, const std::vector<int>& busy) {
    // Finished deliveries are deleted, so every row left in this table is open and the extra
    // condition is just "1".
    const auto gone = GoneClaimers("webhook_deliveries", "1", now);
    // The same text goes into the check and the pick, so the check does not report work that the
    // pick would then leave out.
    const std::string notBusy = NotOfWebhooks(busy);
    const std::string due =
        "SELECT EXISTS (SELECT 1 FROM webhook_deliveries WHERE next_try <= ?1" + notBusy + ")";
    if (gone.empty() && !Holds(due.c_str(), now)) {
        return std::vector<WebhookDelivery>{};
    }
    // The first due delivery of each webhook: one at a time per receiver, in order.
    const std::string pick =
        "SELECT d.id, d.webhook_id, w.url, w.secret, d.body, d.first_queued, d.attempts FROM ("
        "SELECT id, webhook_id, body, first_queued, attempts, next_try, "
        "row_number() OVER (PARTITION BY webhook_id ORDER BY next_try, id) AS place "
        "FROM webhook_deliveries WHERE next_try <= ?1" +
        notBusy +
        ") d JOIN webhooks w ON w.id = d.webhook_id WHERE d.place = 1 ORDER BY d.next_try, d.id LIMIT ?2";
    const std::int64_t self = Claimer();
    return Transact<std::vector<WebhookDelivery>>([&] {
        TakeBack("webhook_deliveries", gone, now);
        std::vector<WebhookDelivery> claimed;
        {
            // Say webhook 3 has delivery 10 due since 100 and delivery 11 due since 90: 11 gets
            // place 1 and is picked, 10 waits. The limit therefore counts webhooks as well as
            // deliveries. Only due rows are ranked, so a delivery already leased does not hold
            // back the next one of its webhook; between calls that is left to `busy`.
            auto stmt = OrThrow(db_->Prepare(pick.c_str()));
            stmt.Bind(1, now).Bind(2, std::int64_t{limit});
            while (OrThrow(stmt.Step())) {
                // The last field counts the failures reported through DeliveryFailed; a lease that
                // merely ran out adds nothing to it.
                claimed.push_back(WebhookDelivery{stmt.Int(0), static_cast<int>(stmt.Int(1)), stmt.Text(2),
                                                  stmt.Text(3), stmt.Text(4), stmt.Int(5),
                                                  static_cast<int>(stmt.Int(6))});
            }
        }
        // Leases exactly the rows picked above. The write lock has been held since BEGIN, so no
        // other connection can have claimed them in between.
        for (const auto& delivery : claimed) {
            auto stmt = OrThrow(
                db_->Prepare("UPDATE webhook_deliveries SET next_try = ?1, claimed_by = ?3 WHERE id = ?2"));
            stmt.Bind(1, leaseUntil).Bind(2, delivery.id);
            BindClaimer(stmt, 3, self);
            OrThrow(stmt.Run());
        }
        return claimed;
    });
}

common::Status SqliteDeliveryStore::DeliverySucceeded(const WebhookDelivery& delivery,
                                                      std::string_view status) {
    // Queue and webhook change together or not at all. If the webhook was removed meanwhile, both
    // statements match no row and the call still succeeds. The 0 is a filler, because Transact has
    // to return a value.
    auto done = Transact<int>([&] {
        Run(*db_, "DELETE FROM webhook_deliveries WHERE id = ?1", delivery.id);
        Run(*db_, "UPDATE webhooks SET failing = 0, last_status = ?2 WHERE id = ?1", delivery.webhookId,
            status);
        return 0;
    });
    return StatusOf(done);
}

common::Status SqliteDeliveryStore::DeliveryFailed(const WebhookDelivery& delivery, std::string_view status,
                                                   std::int64_t nextTry) {
    auto done = Transact<int>([&] {
        // Clearing claimed_by matters: with it left in place, the wait until nextTry would look
        // like a running lease, and TakeBack could cut it short once this instance is gone.
        // `failing` is not touched, as a single failure does not set it.
        auto stmt = OrThrow(db_->Prepare(
            "UPDATE webhook_deliveries SET attempts = attempts + 1, next_try = ?1, claimed_by = NULL "
            "WHERE id = ?2"));
        stmt.Bind(1, nextTry).Bind(2, delivery.id);
        OrThrow(stmt.Run());
        Run(*db_, "UPDATE webhooks SET last_status = ?2 WHERE id = ?1", delivery.webhookId, status);
        return 0;
    });
    return StatusOf(done);
}

common::Status SqliteDeliveryStore::DeliveryAbandoned(const WebhookDelivery& delivery,
                                                      std::string_view status) {
    // Gives the delivery up for good and marks the webhook as failing; the next DeliverySucceeded
    // for it clears the mark.
    auto done = Transact<int>([&] {
        Run(*db_, "DELETE FROM webhook_deliveries WHERE id = ?1", delivery.id);
        Run(*db_, "UPDATE webhooks SET failing = 1, last_status = ?2 WHERE id = ?1", delivery.webhookId,
            status);
        return 0;
    });
    return StatusOf(done);
}

common::Result<std::optional<std::int64_t>> SqliteDeliveryStore::NextDeliveryDue(
    const std::vector<int>& busy) {
    const std::string query = "SELECT min(next_try) FROM webhook_deliveries WHERE 1" + NotOfWebhooks(busy);
    return Read<std::optional<std::int64_t>>([&]() -> std::optional<std::int64_t> {
        auto stmt = OrThrow(db_->Prepare(query.c_str()));
        // min over no rows still yields one row, holding NULL, so the NULL test is what detects an
        // empty queue. Leased deliveries count with the end of their lease, so the time returned
        // may be one at which a lease runs out.
        if (!OrThrow(stmt.Step()) || stmt.IsNull(0)) {
            return std::nullopt;
        }
        return stmt.Int(0);
    });
}

common::Result<std::vector<CodeAnnouncement>> SqliteDeliveryStore::ClaimAnnouncements(std::int64_t now,
                                                                                      std::int64_t leaseUntil,
                                                                                      int limit) {
    // Sent announcements keep their row and their claimed_by, hence the "sent = 0" here.
    const auto gone = GoneClaimers("code_announcements", "sent = 0", now);
    // Three reasons to go on: no starting point yet, codes newer than the last one noted, or an
    // unsent announcement that is due. The first needs its own test, because comparing with NULL
    // is never true.
    if (gone.empty() &&
        !Holds("SELECT (SELECT last_code_id FROM announced_through) IS NULL "
               "OR (SELECT coalesce(max(id), 0) FROM codes) > (SELECT last_code_id FROM announced_through) "
               "OR EXISTS (SELECT 1 FROM code_announcements WHERE sent = 0 AND next_try <= ?1)",
               now)) {
        return std::vector<CodeAnnouncement>{};
    }
    const std::int64_t self = Claimer();
    return Transact<std::vector<CodeAnnouncement>>([&] {
        TakeBack("code_announcements", gone, now);
        auto through = OrThrow(db_->Prepare("SELECT last_code_id FROM announced_through"));
        if (!OrThrow(through.Step()) || through.IsNull(0)) {
            // The first look: every code stored so far is old news.
            OrThrow(db_->Execute(
                "INSERT OR IGNORE INTO code_announcements (code, code_id, reward, game, message_id, sent) "
                "SELECT code, id, reward, game, '', 1 FROM codes"));
            OrThrow(db_->Execute(
                "UPDATE announced_through SET last_code_id = (SELECT coalesce(max(id), 0) FROM codes)"));
            // Leaves only `work`; Transact still commits the rows and the new starting point.
            return std::vector<CodeAnnouncement>{};
        }
        const std::int64_t last = through.Int(0);
        std::int64_t newest = last;
        {
            auto fresh =
                OrThrow(db_->Prepare("SELECT id, code, reward, game FROM codes WHERE id > ?1 ORDER BY id"));
            fresh.Bind(1, last);
            while (OrThrow(fresh.Step())) {
                // Rows come in id order, so the last one seen is the highest: after 41, codes 42
                // and 44 leave 44. It moves on even when OR IGNORE skips the insert, so a skipped
                // code is not looked at again.
                newest = fresh.Int(0);
                auto add = OrThrow(db_->Prepare(
                    "INSERT OR IGNORE INTO code_announcements (code, code_id, reward, game, message_id) "
                    "VALUES (?1, ?2, ?3, ?4, ?5)"));
                // The token is stored with the row, so an announcement claimed again after its
                // lease ran out carries the same message id.
                add.Bind(1, fresh.Text(1))
                    .Bind(2, fresh.Int(0))
                    .Bind(3, fresh.Text(2))
                    .Bind(4, fresh.Text(3))
                    .Bind(5, NewToken());
                OrThrow(add.Run());
            }
        }
        if (newest != last) {
            Run(*db_, "UPDATE announced_through SET last_code_id = ?1", newest);
        }
        std::vector<CodeAnnouncement> claimed;
        {
            // Takes new announcements and earlier unsent ones alike. Those beyond the limit are
            // not lost although the starting point has passed them, as they now have rows of their
            // own.
            auto stmt =
                OrThrow(db_->Prepare("SELECT code_id, reward, game, message_id FROM code_announcements "
                                     "WHERE sent = 0 AND next_try <= ?1 ORDER BY code_id LIMIT ?2"));
            stmt.Bind(1, now).Bind(2, std::int64_t{limit});
            while (OrThrow(stmt.Step())) {
                claimed.push_back(CodeAnnouncement{static_cast<int>(stmt.Int(0)), stmt.Text(1), stmt.Text(2),
                                                   stmt.Text(3)});
            }
        }
        // An announcement has no call for reporting failure: unless AnnouncementSent arrives, it
        // comes back at leaseUntil.
        for (const auto& announcement : claimed) {
            auto stmt = OrThrow(db_->Prepare(
                "UPDATE code_announcements SET next_try = ?1, claimed_by = ?3 WHERE code_id = ?2"));
            stmt.Bind(1, leaseUntil).Bind(2, std::int64_t{announcement.codeId});
            BindClaimer(stmt, 3, self);
            OrThrow(stmt.Run());
        }
        return claimed;
    });
}

common::Status SqliteDeliveryStore::AnnouncementSent(int codeId) {
    auto done = Transact<int>([&] {
        // Marked rather than deleted, unlike a finished delivery; the "sent = 0" conditions then
        // leave it out.
        Run(*db_, "UPDATE code_announcements SET sent = 1 WHERE code_id = ?1", codeId);
        return 0;
    });
    return StatusOf(done);
}

}  // namespace server
