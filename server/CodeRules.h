#pragma once
// The rules a shift code's members must meet before the service stores them: the same checks as the
// admin code editor (a 29-character code with four hyphens, reward 1-40 and platform 1-20
// characters, one of the four game names, dates in the three editor forms or "now", expiry also
// "never"), plus the rules of TextRules.h for every text. Pure functions of the body and the clock.
#include <string_view>
#include <vector>

#include "common/ShiftCodeBody.h"
#include "server/Clock.h"
#include "server/Problem.h"
#include "server/Store.h"

namespace server {

// Every member must be present and valid (a new code, or one element of an import).
Outcome<CodeFields> ValidateNewCode(const kf::ShiftCodeBody& body, const Clock& clock);

// The members present must be valid; at least one must be present.
Outcome<CodeChange> ValidateCodeChange(const kf::ShiftCodeBody& body, const Clock& clock);

// The four game names the app knows, exactly as they must be sent.
const std::vector<std::string_view>& KnownGames();

// Characters (Unicode code points) in UTF-8 text.
std::size_t CharacterCount(std::string_view utf8);

}  // namespace server
