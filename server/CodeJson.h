#pragma once
// JSON forms of stored codes: the code object of the code list (with "id", and "expiry" null for a
// code that never expires), the code body that `codes export` writes and `codes import` reads, and
// the import file itself. Pure functions.
#include <nlohmann/json.hpp>
#include <string_view>
#include <vector>

#include "common/ShiftCodeBody.h"
#include "server/Problem.h"
#include "server/Store.h"
#include "server/UtcClock.h"

namespace server {

nlohmann::ordered_json CodeObject(const StoredCode& code);

// Six string members; a code that never expires has "expiry": "never".
nlohmann::ordered_json CodeBody(const CodeFields& fields);

// An array of code bodies, each validated as a new code; "expiry" may also be null for "never".
// Fails on the first bad element, naming its index and member.
Outcome<std::vector<CodeFields>> ParseCodeFile(std::string_view text, const UtcClock& clock);

}  // namespace server

namespace server {

// A request body of code members: a JSON object whose members are strings ("expiry" may also be
// null, read as "never"). Not JSON or not an object: MalformedJson; a member of another type:
// InvalidField naming it.
Outcome<common::ShiftCodeBody> ParseCodeBody(std::string_view text);

}  // namespace server
