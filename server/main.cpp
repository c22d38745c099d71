// keyfinch-server: the Keyfinch code service and its administration commands.
#include <CLI/CLI.hpp>

#include <csignal>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "server/CodeService.h"
#include "server/Commands.h"
#include "server/SqliteStore.h"
#include "server/cli/CommandLine.h"
#include "server/cli/ServeOptions.h"

namespace {

// The administration commands: what each is called and takes, and which function runs it.
class AdminCommands {
public:
    // Declares the commands and binds their arguments to this object's members, so the object has
    // to stay in place until parsing and Run are over. The database and cost strings belong to
    // main and are shared with serve.
    AdminCommands(CLI::App& app, std::string& database, std::string& costName) {
        AddAccountCommands(app, database, costName);
        AddCodeCommands(app, database);
        AddWebhookCommands(app, database);
        AddBackupCommands(app, database);
    }

    // The levels that need a command below them, with the name a message calls them by.
    std::vector<std::pair<const CLI::App*, const char*>> Levels() const {
        // backup and restore are missing on purpose: they run by themselves and have no command
        // below them. main puts the root in front of this list.
        return {{account_, "account"}, {codes_, "codes"}, {webhook_, "webhook"}};
    }
    // main looks here for the command whose --database counts, and get_option throws if the option
    // is absent. A new command must therefore be listed here and declare --database; one left out
    // would run with whatever value was written to the shared string last.
    std::vector<CLI::App*> Commands() const {
        return {accountAdd_, accountList_, accountRemove_, codesImport_, codesExport_,
                webhookAdd_, webhookList_, webhookRemove_, backup_,      restore_};
    }

    // The exit code of the command that was parsed; kExitUsage when none was.
    int Run(const std::string& database, server::PasswordCost cost) const {
        // At most one of these tests can hold, because the root and the three levels accept no
        // more than one subcommand, so their order does not matter. The arguments were checked by
        // the parser; what the functions return becomes the exit code.
        if (accountAdd_->parsed()) {
            // The role is looked up inside this branch because only account add requires --role.
            // For the other commands roleName_ holds no role name, and RoleNamed would throw.
            return server::AddAccount(database, name_, server::RoleNamed(roleName_), cost, std::cin,
                                      std::cout, std::cerr);
        }
        if (accountList_->parsed()) {
            return server::ListAccounts(database, std::cout, std::cerr);
        }
        if (accountRemove_->parsed()) {
            return server::RemoveAccount(database, name_, std::chrono::seconds{removeWait_}, std::cout,
                                         std::cerr);
        }
        if (codesImport_->parsed()) {
            // Standard input is handed over along with the file name, for the case where FILE is a
            // dash.
            return server::ImportCodes(database, file_,
                                       replace_ ? server::ImportMode::ReplaceAll : server::ImportMode::Append,
                                       std::cin, std::cout, std::cerr);
        }
        if (codesExport_->parsed()) {
            return server::ExportCodes(database, std::cout, std::cerr);
        }
        if (webhookAdd_->parsed()) {
            return server::AddWebhook(
                database, webhookUrl_, webhookTopic_,
                server::ParseWebhookFormat(formatName_).value_or(server::WebhookFormat::Json), std::cout,
                std::cerr);
        }
        if (webhookList_->parsed()) {
            return server::ListWebhooks(database, std::cout, std::cerr);
        }
        if (webhookRemove_->parsed()) {
            return server::RemoveWebhook(database, webhookId_, std::cout, std::cerr);
        }
        if (backup_->parsed()) {
            return server::BackupDatabase(database, backupFile_, std::cout, std::cerr);
        }
        if (restore_->parsed()) {
            // The arguments run from source to destination: backup passes the database first and
            // the file second, restore the other way round.
            return server::RestoreDatabase(
                backupFile_, database,
                replaceDatabase_ ? server::RestoreMode::ReplaceExisting : server::RestoreMode::NewOnly,
                std::cout, std::cerr);
        }
        // main reports a missing command before calling this and handles serve itself, so this is
        // reached only if a declared command has no branch above.
        return server::kExitUsage;
    }

private:
    void AddAccountCommands(CLI::App& app, std::string& database, std::string& costName) {
        account_ = app.add_subcommand("account", "Manage the accounts that may open sessions");
        // Zero is allowed so that a bare account gets through parsing and ReportMissingCommand can
        // answer with the list of commands. The upper limit of one is what lets Run test the
        // commands one by one.
        account_->require_subcommand(0, 1);
        accountAdd_ = account_->add_subcommand(
            "add",
            "Add an account; the password is read from KEYFINCH_PASSWORD or the first line of standard "
            "input");
        // add and remove share name_. That works because only one of them can be parsed in a run;
        // the same holds for backupFile_ in backup and restore.
        accountAdd_->add_option("NAME", name_, "account name")->required();
        server::AddRoleOption(*accountAdd_, roleName_);
        server::AddDatabaseOption(*accountAdd_, database);
        // This is the string serve's option writes too, so both commands start from the one
        // default in main, while the help text differs.
        server::AddPasswordCostOption(*accountAdd_, costName,
                                      "Argon2id cost: interactive, moderate, or minimum (tests only)");
        accountList_ = account_->add_subcommand("list", "List the accounts and their roles");
        server::AddDatabaseOption(*accountList_, database);
        accountRemove_ = account_->add_subcommand("remove", "Remove an account and end its sessions");
        accountRemove_->add_option("NAME", name_, "account name")->required();
        accountRemove_
            ->add_option("--wait", removeWait_,
                         "seconds to wait for running servers to confirm they dropped the account's tokens")
            ->check(CLI::Range(0, 3600))
            ->capture_default_str();
        server::AddDatabaseOption(*accountRemove_, database);
    }

    void AddCodeCommands(CLI::App& app, std::string& database) {
        codes_ = app.add_subcommand("codes", "Import or export shift codes");
        codes_->require_subcommand(0, 1);
        codesImport_ = codes_->add_subcommand(
            "import", "Add the codes of a JSON array of code bodies (all or none); - reads standard input");
        // No ExistingFile check here: it would refuse the dash that stands for standard input.
        codesImport_->add_option("FILE", file_, "JSON file")->required();
        codesImport_->add_flag("--replace", replace_,
                               "delete every existing code first (in the same transaction)");
        server::AddDatabaseOption(*codesImport_, database);
        codesExport_ = codes_->add_subcommand("export", "Write every code as a JSON array of code bodies");
        server::AddDatabaseOption(*codesExport_, database);
    }

    void AddWebhookCommands(CLI::App& app, std::string& database) {
        webhook_ = app.add_subcommand("webhook", "Manage the webhooks that receive every accepted push");
        webhook_->require_subcommand(0, 1);
        webhookAdd_ = webhook_->add_subcommand(
            "add", "Add a webhook for a push topic; prints its id and its signing secret (shown only now)");
        webhookAdd_->add_option("URL", webhookUrl_, "https:// address (http:// only to a loopback address)")
            ->required();
        webhookAdd_->add_option("--topic", webhookTopic_, "push topic whose pushes it receives")->required();
        webhookAdd_
            ->add_option("--format", formatName_, "json, or discord for chat webhooks ({\"content\": ...})")
            ->check(CLI::IsMember({"json", "discord"}))
            ->capture_default_str();
        server::AddDatabaseOption(*webhookAdd_, database);
        webhookList_ = webhook_->add_subcommand("list", "List the webhooks with their last delivery status");
        server::AddDatabaseOption(*webhookList_, database);
        webhookRemove_ = webhook_->add_subcommand("remove", "Remove a webhook and its pending deliveries");
        // Bound to an int, so text that is no number is refused during parsing and never reaches
        // RemoveWebhook.
        webhookRemove_->add_option("ID", webhookId_, "webhook id (from webhook list)")->required();
        server::AddDatabaseOption(*webhookRemove_, database);
    }

    void AddBackupCommands(CLI::App& app, std::string& database) {
        backup_ = app.add_subcommand(
            "backup", "Copy the SQLite database to FILE while the server runs (SQLite's online backup)");
        // The path is taken as typed; parsing does not test whether the file exists.
        backup_->add_option("FILE", backupFile_, "the new copy (never overwritten)")->required();
        server::AddDatabaseOption(*backup_, database);
        restore_ = app.add_subcommand("restore", "Make a copy written by backup the database again");
        restore_->add_option("FILE", backupFile_, "the copy")->required();
        // Kept apart from the replace_ of codes import: that one replaces the codes in a database,
        // this one the database itself.
        restore_->add_flag("--replace", replaceDatabase_,
                           "replace an existing database (stop the server first)");
        server::AddDatabaseOption(*restore_, database);
    }

    // The App passed to the constructor owns the subcommands; these pointers only refer to them
    // and are valid as long as it lives. The constructor sets all of them before anything reads
    // them.
    CLI::App* account_ = nullptr;
    CLI::App* accountAdd_ = nullptr;
    CLI::App* accountList_ = nullptr;
    CLI::App* accountRemove_ = nullptr;
    CLI::App* codes_ = nullptr;
    CLI::App* codesImport_ = nullptr;
    CLI::App* codesExport_ = nullptr;
    CLI::App* webhook_ = nullptr;
    CLI::App* webhookAdd_ = nullptr;
    CLI::App* webhookList_ = nullptr;
    CLI::App* webhookRemove_ = nullptr;
    CLI::App* backup_ = nullptr;
    CLI::App* restore_ = nullptr;
    std::string name_;
    int removeWait_ = 10;
    std::string roleName_;
    std::string file_;
    bool replace_ = false;
    std::string webhookUrl_;
    std::string webhookTopic_;
    std::string formatName_ = "json";
    int webhookId_ = 0;
    std::string backupFile_;
    bool replaceDatabase_ = false;
};

// Names the commands a level offers when none was given; false when every parsed level has one.
bool ReportMissingCommand(const std::vector<std::pair<const CLI::App*, const char*>>& levels) {
    for (const auto& [level, label] : levels) {
        // Without an argument get_subcommands gives the commands that were parsed, so empty means
        // none was typed. The root is recognised by having no parent and is examined in any case;
        // another level counts only if it was used. For "keyfinch-server codes" the root passes,
        // since codes was parsed, and codes itself is reported.
        if ((level->get_parent() == nullptr || level->parsed()) && level->get_subcommands().empty()) {
            std::vector<std::string> names;
            // With a filter the same function goes through the declared commands instead, parsed
            // or not. For codes the message offers import, export.
            for (const CLI::App* command : level->get_subcommands([](const CLI::App*) { return true; })) {
                names.push_back(command->get_name());
            }
            std::cerr << label << " needs a command: " << CLI::detail::join(names, ", ")
                      << "\nRun with --help for more information.\n";
            // Stops at the first level found, so one message is printed.
            return true;
        }
    }
    return false;
}

}  // namespace

// Sets up the process, declares the commands, parses, then runs the one that was chosen. Usage
// errors, whether found by CLI11, by ReportMissingCommand or by ServeOptions::Settings, end with
// kExitUsage; otherwise the exit code is that of the command, or CLI11's own for help and version.
int main(int argc, char** argv) {
    // A peer that went away must be a failed write, never the end of the process: sendfile(2)
    // takes no MSG_NOSIGNAL, and a shell or container (unlike systemd) leaves SIGPIPE at its
    // default. Likewise a file-size limit (ulimit -f) makes a write fail instead of killing.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    // Comes before any command can open a database, as process-wide settings have to.
    server::ConfigureSqliteForProcess();
    CLI::App app{
        "keyfinch-server: the Keyfinch code service (HTTP/JSON API for shift codes and sessions).\n"
        "Databases: sqlite:PATH (embedded, the default) or postgresql://USER@HOST/DB (shared by several "
        "instances)."};
    // At most one command at each level; a missing one is reported after parsing, so that a
    // mistyped command is named as the word that was not expected rather than as a missing command.
    app.require_subcommand(0, 1);
    app.set_version_flag("--version", std::string("keyfinch-server ") + KEYFINCH_SERVER_VERSION);
    app.set_help_all_flag("--help-all", "Print the help of every command and exit");
    // serve does not exist yet at this point. The reader looks subcommands up when the file is
    // read during parsing, and by then they are declared.
    server::AcceptSettingsFile(app);

    // Both defaults must be in place before the options are declared, because capture_default_str
    // records the value a string holds at that moment. The cost must also be one of the map's
    // names, since PasswordCostNamed is called below even for commands without that option.
    std::string database = "sqlite:keyfinch.db";
    std::string costName = "interactive";
    auto* serve = app.add_subcommand("serve", "Serve the API until SIGTERM or SIGINT");
    const server::ServeOptions serveOptions(*serve, database, costName);
    const AdminCommands admin(app, database, costName);

    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& done) {  // --help, --version
        return app.exit(done);
    } catch (const CLI::ParseError& error) {
        // Called for the message it prints. The code it returns is CLI11's own and differs by kind
        // of error, so it is dropped in favour of the single usage code.
        app.exit(error);
        return server::kExitUsage;
    }
    auto levels = admin.Levels();
    // The root goes first, so that a call without any command is answered with the top-level list.
    levels.insert(levels.begin(), {&app, "keyfinch-server"});
    if (ReportMissingCommand(levels)) {
        return server::kExitUsage;
    }
    // Every command's --database writes the same string, and CLI11 applies KEYFINCH_DATABASE to
    // the commands not run too: take the value the command that runs was given.
    auto commands = admin.Commands();
    commands.push_back(serve);
    for (const CLI::App* command : commands) {
        if (command->parsed()) {
            // With KEYFINCH_DATABASE naming one database and "serve --database" another, the
            // shared string may hold the variable's value after parsing; asking the parsed
            // command's option brings back the typed one. If neither was given, the result is the
            // default captured when the option was declared.
            database = command->get_option("--database")->as<std::string>();
        }
    }

    if (serve->parsed()) {
        // Has to follow the loop above, as Settings() reads the database string that the loop may
        // just have changed.
        auto settings = serveOptions.Settings();
        if (!settings.ok()) {
            std::cerr << "keyfinch-server: " << settings.error() << "\n";
            return server::kExitUsage;
        }
        return server::Serve(settings.value());
    }
    // The cost is looked up for whichever command runs, though only account add uses it.
    return admin.Run(database, server::PasswordCostNamed(costName));
}
