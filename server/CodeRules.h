#pragma once
// The rules a shift code's members must meet before the service stores them: those of
// common::kCodeFields, the same the admin code editor holds its fields to, with a refusal that names
// the member and what its rule asks. "now" in a date reads the clock. Pure functions of the body
// and the clock.
#include <string_view>

#include "common/ShiftCodeBody.h"
#include "server/Problem.h"
#include "server/Store.h"
#include "server/UtcClock.h"

namespace server {

// Every member must be present and valid (a new code, or one element of an import).
Outcome<CodeFields> ValidateNewCode(const common::ShiftCodeBody& body, const UtcClock& clock);

// The members present must be valid; at least one must be present.
Outcome<CodeChange> ValidateCodeChange(const common::ShiftCodeBody& body, const UtcClock& clock);

// Characters (Unicode code points) in UTF-8 text.
std::size_t CharacterCount(std::string_view utf8);

}  // namespace server
