#pragma once
// What the administrator's code editor accepts in each of its six fields, the same rules by which
// the code service takes a code in: a code of 29 characters with 4 hyphens, a reward of 1 to 40
// and a platform of 1 to 20 characters, one of the four game names exactly, and dates in the
// three editor forms or "now" (the expiry also "never"). Characters are counted as Unicode code
// points; a text that is not UTF-8 or holds a control character or a bidirectional override is
// refused everywhere, as the service would refuse it. Pure functions.
#include <string_view>

namespace kf {

bool IsValidCodeText(std::string_view text);
bool IsValidRewardText(std::string_view text);
bool IsValidPlatformText(std::string_view text);
bool IsValidGameText(std::string_view text);
// "dd/MM/yyyy HH:mm:ss", "dd/MM/yyyy HH:mm" or "dd/MM/yyyy" naming a real date, or exactly "now".
bool IsValidDiscoveryText(std::string_view text);
// As the discovery, or exactly "never".
bool IsValidExpiryText(std::string_view text);

}  // namespace kf
