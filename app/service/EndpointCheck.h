#pragma once
// Tells at start why the code service could not be reached with this installation's
// configuration, before the first request fails behind the general connection-error dialog: no
// address at all, an address that is not one, or plain http across a network without the explicit
// permission. Pure; any thread.
#include <optional>
#include <string>

#include "app/model/AppConfig.h"

namespace kf {

// One line naming the problem and its remedy, or nullopt when requests would go out.
std::optional<std::string> EndpointProblem(const AppConfig& config);

}  // namespace kf
