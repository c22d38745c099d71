#include "AdminConfiguration.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "app/model/AppConfig.h"

namespace kf {
namespace {

// A value of blanks only is a configuration mistake, not a key.
bool Present(const std::string& value) {
    return std::any_of(value.begin(), value.end(), [](unsigned char c) { return std::isspace(c) == 0; });
}

}  // namespace

bool HasAdminConfiguration(const AppConfig& config) {
    return Present(config.pushServerKey) && Present(config.apiUsername) && Present(config.apiPassword);
}

}  // namespace kf
