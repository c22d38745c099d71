#pragma once
// The wire form of a code's text fields (one member per field of common::kCodeFields), shared by the
// code list the service returns and the bodies the administrator's editor sends. A body may carry
// only some members (an edit sends just the fields that changed); absent members stay nullopt and
// are not written.
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "Result.h"

namespace common {

struct ShiftCodeBody {
    std::optional<std::string> code;
    std::optional<std::string> reward;
    std::optional<std::string> platform;
    std::optional<std::string> game;
    std::optional<std::string> discovery;
    std::optional<std::string> expiry;

    // Compact JSON with the present members in the order of common::kCodeFields; bytes that are not
    // UTF-8 become U+FFFD.
    std::string ToJson() const;

    // Reads an object of string members; any member that is present but not a string, or text
    // that is not a JSON object, is an error naming the member. Unknown members are ignored.
    static Result<ShiftCodeBody> FromJson(std::string_view text);
    // The same from an already parsed value (never re-serialised, so any depth is safe to pass).
    static Result<ShiftCodeBody> FromJsonValue(const nlohmann::json& json);

    bool operator==(const ShiftCodeBody&) const = default;
};

}  // namespace common
