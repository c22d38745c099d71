/*
 * Turns a failed bounded parse into a MalformedJson failure carrying the parser's message, and
 * moves a good value out.
 */
#include "server/JsonInput.h"

#include "common/BoundedJson.h"

namespace server {

Outcome<nlohmann::json> ParseJsonInput(std::string_view text) {
    auto parsed = common::ParseBoundedJson<nlohmann::json>(text, kMaxJsonDepth);
    if (!parsed.ok()) {
        return Failure{Problem::MalformedJson, parsed.error()};
    }
    return std::move(parsed).value();
}

}  // namespace server
