#pragma once
// Opens an address with the host's opener; a refusal is a warning in the app's log, "Couldn't
// open ADDRESS: REASON", and so is an opening that fails later (UrlOpenerPump). Main thread only.
#include <string>

namespace platform {
class UrlOpener;
}

namespace kf {

class Log;

// False when the opener refused the address (already reported).
bool OpenAddress(platform::UrlOpener& opener, Log& log, const std::string& address);
void ReportOpenFailure(Log& log, const std::string& address, const std::string& reason);

}  // namespace kf
