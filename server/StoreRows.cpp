/*
 * Helpers that merge a partial change into a code and word the messages about accounts, schema
 * versions and repeated code texts. They touch no database: callers pass in what they found, and
 * an empty string from the two checking functions means there is nothing to report.
 */
#include "server/StoreRows.h"

#include <unordered_set>

namespace server::sql {

void ApplyChange(CodeFields& fields, const CodeChange& change) {
    ForEachCodeMember(
        [](const common::CodeField&, auto& member, const auto& changed) {
            // For `expiry` this tests the outer optional only: a change holding an empty inner
            // optional clears the expiry, while an absent one keeps it.
            if (changed) {
                member = *changed;
            }
        },
        fields, change);
}

std::string AccountExistsMessage(std::string_view name) {
    return "an account named \"" + std::string(name) + "\" already exists";
}

std::string NewerSchemaMessage(std::int64_t version) {
    return "the database was made by a newer keyfinch-server (schema version " + std::to_string(version) +
           ")";
}

std::string RepeatedCodeMessage(const std::vector<CodeFields>& codes) {
    // The views point into `codes`, which outlives the set, so no text is copied; the first repeat
    // ends the search.
    std::unordered_set<std::string_view> seen;
    for (const auto& fields : codes) {
        if (!seen.insert(fields.code).second) {
            return "code \"" + fields.code + "\" appears more than once";
        }
    }
    return {};
}

std::string CodeStoredMessage(std::string_view code, int id) {
    return "code \"" + std::string(code) + "\" is already stored, as id " + std::to_string(id);
}

std::string CodeCopiesNotice(const std::vector<std::pair<std::string, std::string>>& copies) {
    if (copies.empty()) {
        return {};
    }
    std::string notice = "code texts stored more than once (";
    for (std::size_t i = 0; i < copies.size(); ++i) {
        // The ids arrive already joined as text: ("A", "1, 4") and ("B", "2, 3") give "A": ids 1,
        // 4, "B": ids 2, 3.
        notice += (i == 0 ? "\"" : ", \"") + copies[i].first + "\": ids " + copies[i].second;
    }
    return notice +
           "); new writes still refuse a copy, but the database enforces unique texts only once the "
           "copies are deleted or changed and the server restarted";
}

}  // namespace server::sql
