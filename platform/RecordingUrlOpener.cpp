#include "RecordingUrlOpener.h"

namespace platform {

kf::Status RecordingUrlOpener::Open(const std::string& address) {
    opened_.push_back(address);
    return kf::Status::Ok();
}

}  // namespace platform
