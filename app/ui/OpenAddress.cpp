#include "OpenAddress.h"

#include "app/model/Log.h"
#include "platform/UrlOpener.h"

namespace kf {

void OpenAddress(platform::UrlOpener& opener, Log& log, const std::string& address) {
    if (const Status opened = opener.Open(address); !opened) {
        log.Warn("Couldn't open " + address + ": " + opened.error());
    }
}

}  // namespace kf
