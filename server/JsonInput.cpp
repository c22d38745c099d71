#include "server/JsonInput.h"

#include <fmt/format.h>

namespace server {

int JsonNestingDepth(std::string_view text, int stopAbove) {
    int depth = 0;
    int deepest = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        switch (c) {
            case '"':
                inString = true;
                break;
            case '[':
            case '{':
                if (++depth > deepest) {
                    deepest = depth;
                    if (deepest > stopAbove) {
                        return deepest;
                    }
                }
                break;
            case ']':
            case '}':
                --depth;
                break;
            default:
                break;
        }
    }
    return deepest;
}

Outcome<nlohmann::json> ParseJsonInput(std::string_view text) {
    if (JsonNestingDepth(text, kMaxJsonDepth) > kMaxJsonDepth) {
        return Failure{Problem::MalformedJson,
                       fmt::format("arrays and objects nest more than {} levels deep", kMaxJsonDepth)};
    }
    auto json = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (json.is_discarded()) {
        return Failure{Problem::MalformedJson, "not valid JSON"};
    }
    return json;
}

}  // namespace server
