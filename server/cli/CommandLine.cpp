/*
 * Supplies the option declarations and name lookups that serve and the administration commands
 * share, and puts the environment ahead of the settings file. One map per enum feeds both ends of
 * an option: its keys are the words the parser accepts, and after parsing the same map turns the
 * accepted word into the enum value. AcceptSettingsFile installs a reader that filters the file's
 * items before CLI11 applies them.
 */
#include "server/cli/CommandLine.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace server {
namespace {

// The keys come out in the map's sorted order, so error and help texts list the names
// alphabetically.
template <typename Value>
std::vector<std::string> NamesOf(const std::map<std::string, Value>& names) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : names) {
        keys.push_back(key);
    }
    return keys;
}

// The settings file as CLI11 reads it, less every key whose option's environment variable is set.
class EnvironmentFirstConfig : public CLI::ConfigTOML {
public:
    explicit EnvironmentFirstConfig(const CLI::App& app) : app_(app) {}
    std::vector<CLI::ConfigItem> from_config(std::istream& input) const override {
        std::vector<CLI::ConfigItem> read = CLI::ConfigTOML::from_config(input);
        // CLI11 turns to the environment only for an option that has no value yet, so a key left
        // in here would beat its variable. With KEYFINCH_FEED_CACHE_BYTES set, feed-cache-bytes
        // under [serve] is dropped.
        std::erase_if(read, [this](const CLI::ConfigItem& item) { return SetInEnvironment(item); });
        return read;
    }

private:
    bool SetInEnvironment(const CLI::ConfigItem& item) const {
        // Follows the item's sections down from the root: listen under [serve] has the one parent
        // serve, so its option is looked up on that subcommand.
        const CLI::App* level = &app_;
        for (const std::string& parent : item.parents) {
            try {
                level = level->get_subcommand(parent);
            } catch (const CLI::OptionNotFound&) {
                return false;  // CLI11 reports the unknown section itself
            }
        }
        const CLI::Option* option = level->get_option_no_throw("--" + item.name);
        if (option == nullptr || option->get_envname().empty()) {
            return false;
        }
        const char* value = std::getenv(option->get_envname().c_str());
        return value != nullptr && *value != '\0';  // CLI11 passes over an empty variable too
    }
    const CLI::App& app_;
};

const std::map<std::string, PasswordCost>& PasswordCostNames() {
    static const std::map<std::string, PasswordCost> names{{"minimum", PasswordCost::Minimum},
                                                           {"interactive", PasswordCost::Interactive},
                                                           {"moderate", PasswordCost::Moderate}};
    return names;
}

const std::map<std::string, Role>& RoleNames() {
    static const std::map<std::string, Role> names{{"reader", Role::Reader}, {"admin", Role::Admin}};
    return names;
}

}  // namespace

// at() throws for a name outside the map, so the string must come from the option or be a default
// that is a key.
PasswordCost PasswordCostNamed(const std::string& name) {
    return PasswordCostNames().at(name);
}
Role RoleNamed(const std::string& name) {
    return RoleNames().at(name);
}

void AddDatabaseOption(CLI::App& command, std::string& database) {
    command.add_option("--database", database, "sqlite:PATH or postgresql://...")
        ->envname("KEYFINCH_DATABASE")
        ->capture_default_str();
}

void AddPasswordCostOption(CLI::App& command, std::string& costName, const char* what) {
    command.add_option("--password-cost", costName, what)
        ->transform(CLI::IsMember(NamesOf(PasswordCostNames()), CLI::ignore_case))
        ->capture_default_str();
}

void AddRoleOption(CLI::App& command, std::string& roleName) {
    command.add_option("--role", roleName, "reader (may read codes) or admin (may also change them)")
        ->transform(CLI::IsMember(NamesOf(RoleNames()), CLI::ignore_case))
        ->required();
}

void AcceptSettingsFile(CLI::App& app) {
    app.set_config("--config", "",
                   "settings file: a [serve] section of KEY = VALUE lines named as the long options "
                   "(e.g. listen = \"127.0.0.1:8080\"); options and KEYFINCH_* variables win over it");
    app.config_formatter(std::make_shared<EnvironmentFirstConfig>(app));
    // Makes a key that matches no option a parse error.
    app.allow_config_extras(CLI::config_extras_mode::error);
}

}  // namespace server
