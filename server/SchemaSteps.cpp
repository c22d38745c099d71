/*
 * Works out which migration steps a database still needs from its schema version.
 */
#include "server/SchemaSteps.h"

#include <algorithm>

#include "server/StoreRows.h"

namespace server {

common::Result<std::span<const MigrationStep>> StepsAfter(std::span<const MigrationStep> steps,
                                                          std::int64_t version) {
    if (version > static_cast<std::int64_t>(steps.size())) {
        return common::Error{sql::NewerSchemaMessage(version)};
    }
    // At version 4 of six, the last two remain; a negative version counts as 0.
    return steps.subspan(static_cast<std::size_t>(std::max<std::int64_t>(version, 0)));
}

}  // namespace server
