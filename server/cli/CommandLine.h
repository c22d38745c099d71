#pragma once
// What every command of keyfinch-server's command line shares: the exit code of a usage error, the
// names a role or a password cost is given by, the --database and --password-cost options, and the
// settings file, read so that an option's environment variable wins over it. Main thread.
#include <CLI/CLI.hpp>

#include <map>
#include <string>
#include <vector>

#include "server/Settings.h"
#include "server/Store.h"

namespace server {

// Every command-line error exits with this code (the message names the word it did not take).
inline constexpr int kExitUsage = 2;

// Options take the names only (the enums' numbers are no spelling of a role or a cost); these
// read a name the option took.
PasswordCost PasswordCostNamed(const std::string& name);
Role RoleNamed(const std::string& name);

void AddDatabaseOption(CLI::App& command, std::string& database);
void AddPasswordCostOption(CLI::App& command, std::string& costName, const char* what);
void AddRoleOption(CLI::App& command, std::string& roleName);

// --config FILE: a [serve] section of KEY = VALUE lines named as the long options. The command line
// wins over the environment, and both win over the file; a mistyped key is named, not ignored.
void AcceptSettingsFile(CLI::App& app);

}  // namespace server
