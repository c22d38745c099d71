#include "server/StoreRows.h"

namespace server::sql {

void ApplyChange(CodeFields& fields, const CodeChange& change) {
    if (change.code) {
        fields.code = *change.code;
    }
    if (change.reward) {
        fields.reward = *change.reward;
    }
    if (change.platform) {
        fields.platform = *change.platform;
    }
    if (change.game) {
        fields.game = *change.game;
    }
    if (change.discovery) {
        fields.discovery = *change.discovery;
    }
    if (change.expiry) {
        fields.expiry = *change.expiry;
    }
}

std::string AccountExistsMessage(std::string_view name) {
    return "an account named \"" + std::string(name) + "\" already exists";
}

std::string NewerSchemaMessage(std::int64_t version) {
    return "the database was made by a newer keyfinch-server (schema version " + std::to_string(version) +
           ")";
}

}  // namespace server::sql
