#include "AdminConfiguration.h"

#include <string>

#include "app/model/AppConfig.h"
#include "common/Text.h"

namespace kf {
namespace {

// A value of blanks only is a configuration mistake, not a key.
bool Present(const std::string& value) {
    return !common::Trim(value).empty();
}

}  // namespace

bool HasAdminConfiguration(const AppConfig& config) {
    return Present(config.pushServerKey) && Present(config.apiUsername) && Present(config.apiPassword);
}

}  // namespace kf
