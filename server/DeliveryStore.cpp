/*
 * Chooses the store for outgoing work by the prefix of the database address and hands it back
 * behind the DeliveryStore interface. It also builds the SQL condition with which busy webhooks
 * are left out.
 */
#include "server/DeliveryStore.h"

#include "server/PostgresDeliveryStore.h"
#include "server/SqliteDeliveryStore.h"

namespace server {

// For {4, 9} the result is " AND webhook_id NOT IN (4,9)". It starts with AND, so it must follow
// an existing condition; the ids are integers and need no quoting.
std::string NotOfWebhooks(const std::vector<int>& busy) {
    if (busy.empty()) {
        return {};
    }
    std::string clause = " AND webhook_id NOT IN (";
    for (std::size_t i = 0; i < busy.size(); ++i) {
        // Appended piece by piece: GCC 12 at -O3 takes "" + string for an overlapping copy (-Wrestrict).
        if (i > 0) {
            clause += ',';
        }
        clause += std::to_string(busy[i]);
    }
    return clause + ")";
}

common::Result<std::unique_ptr<DeliveryStore>> OpenDeliveryStore(std::string_view url,
                                                                 DatabaseTimeouts timeouts) {
    if (url.starts_with("sqlite:")) {
        auto store = SqliteDeliveryStore::Open(std::string(url.substr(7)));
        if (!store.ok()) {
            return common::Error{store.error()};
        }
        return std::unique_ptr<DeliveryStore>(std::move(store).value());
    }
    if (url.starts_with("postgresql://") || url.starts_with("postgres://")) {
        // Takes the whole address, where the SQLite store takes only the path.
        auto store = PostgresDeliveryStore::Open(std::string(url), timeouts);
        if (!store.ok()) {
            return common::Error{store.error()};
        }
        return std::unique_ptr<DeliveryStore>(std::move(store).value());
    }
    return common::Error{"database must be sqlite:PATH or postgresql://..."};
}

}  // namespace server
