#pragma once
// The rule under which administrator mode exists at all: the installation must supply both the
// push service's server key (for the push sender) and the code service's administrator account
// in its run-time configuration. Without it no part of the app may enter administrator mode.
// Pure function; any thread.

namespace kf {

struct AppConfig;

// True when the push server key, the account name and its password are all present and not
// empty (blanks alone count as empty). Only presence is judged here; whether the services accept
// them shows when they are used.
bool HasAdminConfiguration(const AppConfig& config);

}  // namespace kf
