/*
 * Hands an address to the opener and turns a refusal into a logged warning plus a false result, so
 * a caller only adds its own on-screen message.
 */
#include "OpenAddress.h"

#include "app/model/Log.h"
#include "platform/UrlOpener.h"

namespace kf {

bool OpenAddress(platform::UrlOpener& opener, Log& log, const std::string& address) {
    if (const common::Status opened = opener.Open(address); !opened) {
        ReportOpenFailure(log, address, opened.error());
        return false;
    }
    return true;
}

void ReportOpenFailure(Log& log, const std::string& address, const std::string& reason) {
    log.Warn("Couldn't open " + address + ": " + reason);
}

}  // namespace kf
