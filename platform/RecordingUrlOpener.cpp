/*
 * Stores each address unchecked and reports success, duplicates and empty strings included.
 */
#include "RecordingUrlOpener.h"

namespace platform {

common::Status RecordingUrlOpener::Open(const std::string& address) {
    opened_.push_back(address);
    return common::Status::Ok();
}

}  // namespace platform
