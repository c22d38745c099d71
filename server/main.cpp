// keyfinch-server: the Keyfinch code service and its administration commands.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>

#include "server/ClientAddress.h"
#include "server/Commands.h"
#include "server/SqliteStore.h"
#include "server/WebFiles.h"

namespace {

// Every command-line error exits with this code (the message names the word it did not take).
constexpr int kExitUsage = 2;

// Options take the names only (the enums' numbers are no spelling of a role or a cost).
const std::map<std::string, server::PasswordCost> kCosts{{"minimum", server::PasswordCost::Minimum},
                                                         {"interactive", server::PasswordCost::Interactive},
                                                         {"moderate", server::PasswordCost::Moderate}};
const std::map<std::string, server::Role> kRoles{{"reader", server::Role::Reader},
                                                 {"admin", server::Role::Admin}};

template <typename Value>
std::vector<std::string> NamesOf(const std::map<std::string, Value>& names) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : names) {
        keys.push_back(key);
    }
    return keys;
}

// The settings file as CLI11 reads it, less every key whose option's environment variable is set:
// the command line wins over the environment, and both win over the file.
class EnvironmentFirstConfig : public CLI::ConfigTOML {
public:
    explicit EnvironmentFirstConfig(const CLI::App& app) : app_(app) {}
    std::vector<CLI::ConfigItem> from_config(std::istream& input) const override {
        std::vector<CLI::ConfigItem> read = CLI::ConfigTOML::from_config(input);
        std::erase_if(read, [this](const CLI::ConfigItem& item) { return SetInEnvironment(item); });
        return read;
    }

private:
    bool SetInEnvironment(const CLI::ConfigItem& item) const {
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

}  // namespace

int main(int argc, char** argv) {
    // A peer that went away must be a failed write, never the end of the process: sendfile(2)
    // takes no MSG_NOSIGNAL, and a shell or container (unlike systemd) leaves SIGPIPE at its
    // default. Likewise a file-size limit (ulimit -f) makes a write fail instead of killing.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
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
    app.set_config("--config", "",
                   "settings file: a [serve] section of KEY = VALUE lines named as the long options "
                   "(e.g. listen = \"127.0.0.1:8080\"); options and KEYFINCH_* variables win over it");
    app.config_formatter(std::make_shared<EnvironmentFirstConfig>(app));
    app.allow_config_extras(CLI::config_extras_mode::error);  // a mistyped key is named, not ignored

    std::string database = "sqlite:keyfinch.db";
    std::string costName = "interactive";
    const auto addDatabase = [&](CLI::App* command) {
        command->add_option("--database", database, "sqlite:PATH or postgresql://...")
            ->envname("KEYFINCH_DATABASE")
            ->capture_default_str();
    };
    const auto addCost = [&](CLI::App* command, const char* what) {
        command->add_option("--password-cost", costName, what)
            ->transform(CLI::IsMember(NamesOf(kCosts), CLI::ignore_case))
            ->capture_default_str();
    };

    server::ServeSettings settings;
    std::string listen = "127.0.0.1:8080";
    long accessLifetime = settings.lifetimes.access.count();
    long refreshLifetime = settings.lifetimes.refresh.count();
    long readTimeout = settings.limits.readTimeout.count();
    long shutdownGrace = settings.limits.shutdownGrace.count();
    long dbConnectTimeout = settings.databaseTimeouts.connect.count();
    double dbStatementTimeout = static_cast<double>(settings.databaseTimeouts.statement.count()) / 1000.0;
    auto* serve = app.add_subcommand("serve", "Serve the API until SIGTERM or SIGINT");
    serve
        ->add_option("--listen", listen,
                     "HOST:PORT to listen on; port 0 picks a free one (the log says which)")
        ->capture_default_str();
    addDatabase(serve);
    serve->add_option("--threads", settings.threads, "worker threads (default: one per hardware thread)")
        ->check(CLI::Range(1, 4096));
    serve->add_flag("--create", settings.createDatabase,
                    "create the SQLite database file when it is missing");
    serve->add_option("--tls-cert", settings.tlsCertFile, "PEM certificate chain: serve HTTPS only")
        ->check(CLI::ExistingFile);
    serve->add_option("--tls-key", settings.tlsKeyFile, "PEM private key of --tls-cert")
        ->check(CLI::ExistingFile);
    serve
        ->add_option("--access-log", settings.accessLogPath,
                     "access log file, - for standard output, off for none")
        ->capture_default_str();
    serve->add_option("--access-lifetime", accessLifetime, "access token lifetime in seconds")
        ->check(CLI::NonNegativeNumber)
        ->capture_default_str();
    serve->add_option("--refresh-lifetime", refreshLifetime, "refresh token lifetime in seconds")
        ->check(CLI::NonNegativeNumber)
        ->capture_default_str();
    serve
        ->add_option("--read-timeout", readTimeout,
                     "seconds allowed to receive one request (and to wait for it)")
        ->check(CLI::PositiveNumber)
        ->capture_default_str();
    serve->add_option("--db-connect-timeout", dbConnectTimeout, "seconds allowed to connect to PostgreSQL")
        ->check(CLI::PositiveNumber)
        ->capture_default_str();
    serve
        ->add_option("--db-statement-timeout", dbStatementTimeout,
                     "seconds one PostgreSQL statement may take (0: no limit)")
        ->check(CLI::NonNegativeNumber)
        ->capture_default_str();
    serve->add_option("--shutdown-grace", shutdownGrace, "seconds in-flight requests may take after SIGTERM")
        ->check(CLI::NonNegativeNumber)
        ->capture_default_str();
    serve->add_flag("!--no-feeds", settings.publicFeeds,
                    "switch off the public feeds (GET /feed.json and /feed.atom need no session)");
    serve->add_flag("!--no-web", settings.web.enabled,
                    "switch off the web page (GET /) and its event stream (GET /events)");
    serve
        ->add_option("--web-dir", settings.web.dir,
                     "folder of the web page's files (default: the installed share/keyfinch-server/web)")
        ->check(CLI::ExistingDirectory);
    serve
        ->add_option("--max-event-streams", settings.web.maxEventStreams,
                     "event streams (GET /events) open at once; more are answered 503")
        ->check(CLI::PositiveNumber)
        ->capture_default_str();
    long heartbeat = settings.web.heartbeat.count();
    serve->add_option("--event-heartbeat", heartbeat, "seconds between an event stream's keep-alive lines")
        ->check(CLI::PositiveNumber)
        ->capture_default_str();
    serve->add_option("--public-url", settings.publicUrl,
                      "the service's public address, e.g. https://codes.example.org (feeds' self links)");
    serve->add_option("--max-body-bytes", settings.limits.maxBodyBytes, "largest request body accepted")
        ->capture_default_str();
    serve->add_option("--max-header-bytes", settings.limits.maxHeaderBytes, "largest request header accepted")
        ->capture_default_str();
    addCost(serve, "Argon2id cost of the decoy check for unknown user names; match your accounts' cost");
    double writeWait = std::chrono::duration<double>(settings.databaseTimeouts.writeWait).count();
    long failureWindow = settings.signIn.failureWindow.count();
    long purgeInterval = settings.sessionPurgeInterval.count();
    serve
        ->add_option("--password-threads", settings.work.passwordThreads,
                     "threads for password checks (default: a quarter of the hardware threads)")
        ->check(CLI::NonNegativeNumber);
    serve
        ->add_option("--password-queue", settings.work.passwordQueue,
                     "sign-ins that may wait for a password thread; more are answered 503")
        ->check(CLI::PositiveNumber)
        ->capture_default_str();
    serve
        ->add_option("--write-wait", writeWait,
                     "seconds a change may wait for the database before it is answered 503")
        ->check(CLI::PositiveNumber)
        ->capture_default_str();
    serve
        ->add_option("--sign-in-failures", settings.signIn.failures,
                     "failed sign-ins per account and client address in --sign-in-window; more get 429")
        ->check(CLI::PositiveNumber)
        ->capture_default_str();
    serve->add_option("--sign-in-window", failureWindow, "seconds over which failed sign-ins are counted")
        ->check(CLI::PositiveNumber)
        ->capture_default_str();
    serve
        ->add_option("--session-rate", settings.signIn.sessions,
                     "new sessions per minute per account and client address; more get 429")
        ->check(CLI::PositiveNumber)
        ->capture_default_str();
    long tokenCacheSeconds = settings.authCaches.tokens.count();
    long signInCacheSeconds = settings.authCaches.credentials.count();
    serve
        ->add_option("--token-cache-seconds", tokenCacheSeconds,
                     "seconds an accepted access token is remembered in memory (0: ask the database "
                     "every time); bounds how long a logout elsewhere can go unnoticed")
        ->check(CLI::NonNegativeNumber)
        ->capture_default_str();
    serve
        ->add_option("--sign-in-cache-seconds", signInCacheSeconds,
                     "seconds a verified password spares later sign-ins with it the password check "
                     "(0: check every time)")
        ->check(CLI::NonNegativeNumber)
        ->capture_default_str();
    std::vector<std::string> trustedProxies;
    serve->add_option("--trusted-proxy", trustedProxies,
                      "address of a reverse proxy whose X-Forwarded-For names the client (repeatable)");
    serve
        ->add_option("--session-purge-interval", purgeInterval,
                     "seconds between deletions of sessions whose refresh token expired")
        ->check(CLI::PositiveNumber)
        ->capture_default_str();
    long pushAckTimeoutMs = settings.push.ackTimeout.count();
    serve
        ->add_option("--push-key-file", settings.push.keyFile,
                     "file holding the push server key; it turns POST /push/send on (else "
                     "KEYFINCH_PUSH_SERVER_KEY does)")
        ->check(CLI::ExistingFile);
    serve
        ->add_option("--push-topics", settings.push.topics, "topics POST /push/send accepts, comma-separated")
        ->delimiter(',')
        ->envname("KEYFINCH_PUSH_TOPICS")
        ->capture_default_str();
    serve
        ->add_option("--broker-url", settings.push.brokerUrl,
                     "MQTT broker: mqtt://HOST:PORT or mqtts://HOST:PORT")
        ->envname("KEYFINCH_BROKER_URL");
    serve
        ->add_option("--broker-username", settings.push.brokerUsername,
                     "the gateway's broker account (its password comes from KEYFINCH_BROKER_PASSWORD)")
        ->envname("KEYFINCH_BROKER_USERNAME");
    serve->add_option("--broker-ca-file", settings.push.brokerCaFile, "mqtts: trusted certificates (PEM)")
        ->envname("KEYFINCH_BROKER_CA_FILE")
        ->check(CLI::ExistingFile);
    serve
        ->add_option("--push-ack-timeout", pushAckTimeoutMs,
                     "milliseconds to wait for the broker's acknowledgement before answering 503")
        ->check(CLI::PositiveNumber)
        ->capture_default_str();
    serve
        ->add_option("--push-max-packet", settings.push.maxPacketBytes,
                     "largest MQTT packet the broker takes, in bytes, when it does not say so itself "
                     "(0: as the broker says); a larger push is answered 413")
        ->check(CLI::NonNegativeNumber)
        ->capture_default_str();

    long webhookFirstRetryMs = settings.webhooks.firstRetry.count();
    long webhookWindowSeconds = static_cast<long>(settings.webhooks.retryWindow.count() / 1000);
    serve
        ->add_option("--auto-push", settings.autoPush.topic,
                     "announce each new code on this push topic (needs the push gateway)")
        ->envname("KEYFINCH_AUTO_PUSH");
    serve->add_option("--auto-push-title", settings.autoPush.title, "title of the automatic push")
        ->capture_default_str();
    serve
        ->add_option("--auto-push-body", settings.autoPush.body,
                     "body of the automatic push; {reward} and {game} stand for the code's")
        ->capture_default_str();
    serve
        ->add_option("--webhook-retry-window", webhookWindowSeconds,
                     "seconds a webhook delivery is retried before its webhook is marked failing")
        ->check(CLI::PositiveNumber)
        ->capture_default_str();
    serve
        ->add_option("--webhook-first-retry", webhookFirstRetryMs,
                     "milliseconds before the first retry of a webhook delivery (doubled each time)")
        ->check(CLI::PositiveNumber)
        ->capture_default_str();

    serve
        ->add_option("--metrics-listen", settings.metricsListen,
                     "HOST:PORT serving GET /metrics for Prometheus (default: off); keep it off the public "
                     "address")
        ->envname("KEYFINCH_METRICS_LISTEN");
    std::string logLevel = "info";
    std::string logFormat = "text";
    serve->add_option("--log-level", logLevel, "least severe lines logged: debug, info, warning or error")
        ->check(CLI::IsMember({"debug", "info", "warning", "error"}))
        ->envname("KEYFINCH_LOG_LEVEL")
        ->capture_default_str();
    serve->add_option("--log-format", logFormat, "text, or json for one JSON object per line")
        ->check(CLI::IsMember({"text", "json"}))
        ->envname("KEYFINCH_LOG_FORMAT")
        ->capture_default_str();

    auto* account = app.add_subcommand("account", "Manage the accounts that may open sessions");
    account->require_subcommand(0, 1);
    std::string name;
    std::string roleName;
    auto* accountAdd = account->add_subcommand(
        "add",
        "Add an account; the password is read from KEYFINCH_PASSWORD or the first line of standard input");
    accountAdd->add_option("NAME", name, "account name")->required();
    accountAdd->add_option("--role", roleName, "reader (may read codes) or admin (may also change them)")
        ->transform(CLI::IsMember(NamesOf(kRoles), CLI::ignore_case))
        ->required();
    addDatabase(accountAdd);
    addCost(accountAdd, "Argon2id cost: interactive, moderate, or minimum (tests only)");
    auto* accountList = account->add_subcommand("list", "List the accounts and their roles");
    addDatabase(accountList);
    auto* accountRemove = account->add_subcommand("remove", "Remove an account and end its sessions");
    accountRemove->add_option("NAME", name, "account name")->required();
    int removeWait = 10;
    accountRemove
        ->add_option("--wait", removeWait,
                     "seconds to wait for running servers to confirm they dropped the account's tokens")
        ->check(CLI::Range(0, 3600));
    addDatabase(accountRemove);

    auto* codes = app.add_subcommand("codes", "Import or export shift codes");
    codes->require_subcommand(0, 1);
    std::string file;
    bool replace = false;
    auto* codesImport = codes->add_subcommand(
        "import", "Add the codes of a JSON array of code bodies (all or none); - reads standard input");
    codesImport->add_option("FILE", file, "JSON file")->required();
    codesImport->add_flag("--replace", replace, "delete every existing code first (in the same transaction)");
    addDatabase(codesImport);
    auto* codesExport = codes->add_subcommand("export", "Write every code as a JSON array of code bodies");
    addDatabase(codesExport);

    auto* webhook = app.add_subcommand("webhook", "Manage the webhooks that receive every accepted push");
    webhook->require_subcommand(0, 1);
    std::string webhookUrl;
    std::string webhookTopic;
    std::string formatName = "json";
    int webhookId = 0;
    auto* webhookAdd = webhook->add_subcommand(
        "add", "Add a webhook for a push topic; prints its id and its signing secret (shown only now)");
    webhookAdd->add_option("URL", webhookUrl, "https:// address (http:// only to a loopback address)")
        ->required();
    webhookAdd->add_option("--topic", webhookTopic, "push topic whose pushes it receives")->required();
    webhookAdd->add_option("--format", formatName, "json, or discord for chat webhooks ({\"content\": ...})")
        ->check(CLI::IsMember({"json", "discord"}))
        ->capture_default_str();
    addDatabase(webhookAdd);
    auto* webhookList = webhook->add_subcommand("list", "List the webhooks with their last delivery status");
    addDatabase(webhookList);
    auto* webhookRemove = webhook->add_subcommand("remove", "Remove a webhook and its pending deliveries");
    webhookRemove->add_option("ID", webhookId, "webhook id (from webhook list)")->required();
    addDatabase(webhookRemove);

    std::string backupFile;
    bool replaceDatabase = false;
    auto* backup = app.add_subcommand(
        "backup", "Copy the SQLite database to FILE while the server runs (SQLite's online backup)");
    backup->add_option("FILE", backupFile, "the new copy (never overwritten)")->required();
    addDatabase(backup);
    auto* restore = app.add_subcommand("restore", "Make a copy written by backup the database again");
    restore->add_option("FILE", backupFile, "the copy")->required();
    restore->add_flag("--replace", replaceDatabase, "replace an existing database (stop the server first)");
    addDatabase(restore);

    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& done) {  // --help, --version
        return app.exit(done);
    } catch (const CLI::ParseError& error) {
        app.exit(error);
        return kExitUsage;
    }
    const std::vector<std::pair<const CLI::App*, const char*>> levels{
        {&app, "keyfinch-server"}, {account, "account"}, {codes, "codes"}, {webhook, "webhook"}};
    for (const auto& [level, label] : levels) {
        if ((level == &app || level->parsed()) && level->get_subcommands().empty()) {
            std::vector<std::string> names;
            for (const CLI::App* command : level->get_subcommands([](const CLI::App*) { return true; })) {
                names.push_back(command->get_name());
            }
            std::cerr << label << " needs a command: " << CLI::detail::join(names, ", ")
                      << "\nRun with --help for more information.\n";
            return kExitUsage;
        }
    }
    // Every command's --database writes the same string, and CLI11 applies KEYFINCH_DATABASE to
    // the commands not run too: take the value the command that runs was given.
    for (CLI::App* command : {serve, accountAdd, accountList, accountRemove, codesImport, codesExport,
                              webhookAdd, webhookList, webhookRemove, backup, restore}) {
        if (command->parsed()) {
            database = command->get_option("--database")->as<std::string>();
        }
    }
    const server::PasswordCost cost = kCosts.at(costName);

    if (serve->parsed()) {
        if (!server::ParseListenAddress(listen, settings)) {
            std::cerr << "keyfinch-server: --listen wants HOST:PORT, got " << listen << "\n";
            return kExitUsage;
        }
        settings.database = database;
        settings.passwordCost = cost;
        settings.log.level = server::ParseLogLevel(logLevel).value_or(spdlog::level::info);
        settings.log.format = server::ParseLogFormat(logFormat).value_or(server::LogFormat::Text);
        settings.log.journal = server::StderrIsJournal();
        settings.lifetimes.access = std::chrono::seconds{accessLifetime};
        settings.lifetimes.refresh = std::chrono::seconds{refreshLifetime};
        settings.limits.readTimeout = std::chrono::seconds{readTimeout};
        settings.limits.shutdownGrace = std::chrono::seconds{shutdownGrace};
        settings.push.ackTimeout = std::chrono::milliseconds{pushAckTimeoutMs};
        settings.webhooks.firstRetry = std::chrono::milliseconds{webhookFirstRetryMs};
        settings.webhooks.retryWindow = std::chrono::seconds{webhookWindowSeconds};
        if (const char* brokerPassword = std::getenv("KEYFINCH_BROKER_PASSWORD")) {
            settings.push.brokerPassword = brokerPassword;
        }
        settings.databaseTimeouts.connect = std::chrono::seconds{dbConnectTimeout};
        settings.databaseTimeouts.statement =
            std::chrono::milliseconds{static_cast<long long>(dbStatementTimeout * 1000.0)};
        settings.databaseTimeouts.writeWait = std::max(
            std::chrono::milliseconds{1}, std::chrono::milliseconds{static_cast<long>(writeWait * 1000)});
        settings.signIn.failureWindow = std::chrono::seconds{failureWindow};
        settings.sessionPurgeInterval = std::chrono::seconds{purgeInterval};
        settings.web.heartbeat = std::chrono::seconds{heartbeat};
        if (settings.web.enabled) {
            std::error_code ec;
            const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
            settings.web.dir =
                server::FindWebDir(settings.web.dir, ec ? std::filesystem::path() : self.parent_path(),
                                   KEYFINCH_INSTALLED_WEB, KEYFINCH_WEB_SOURCE_DIR)
                    .string();
        }
        settings.authCaches.tokens = std::chrono::seconds{tokenCacheSeconds};
        settings.authCaches.credentials = std::chrono::seconds{signInCacheSeconds};
        for (const auto& proxy : trustedProxies) {
            const std::string address = server::CanonicalAddress(proxy);
            if (address.empty()) {
                std::cerr << "keyfinch-server: --trusted-proxy wants an IP address, got " << proxy << "\n";
                return 2;
            }
            settings.trustedProxies.push_back(address);
        }
        return server::Serve(settings);
    }
    if (accountAdd->parsed()) {
        return server::AddAccount(database, name, kRoles.at(roleName), cost, std::cin, std::cout, std::cerr);
    }
    if (accountList->parsed()) {
        return server::ListAccounts(database, std::cout, std::cerr);
    }
    if (accountRemove->parsed()) {
        return server::RemoveAccount(database, name, std::chrono::seconds{removeWait}, std::cout, std::cerr);
    }
    if (codesImport->parsed()) {
        return server::ImportCodes(database, file,
                                   replace ? server::ImportMode::ReplaceAll : server::ImportMode::Append,
                                   std::cin, std::cout, std::cerr);
    }
    if (webhookAdd->parsed()) {
        return server::AddWebhook(
            database, webhookUrl, webhookTopic,
            server::ParseWebhookFormat(formatName).value_or(server::WebhookFormat::Json), std::cout,
            std::cerr);
    }
    if (webhookList->parsed()) {
        return server::ListWebhooks(database, std::cout, std::cerr);
    }
    if (webhookRemove->parsed()) {
        return server::RemoveWebhook(database, webhookId, std::cout, std::cerr);
    }
    if (backup->parsed()) {
        return server::BackupDatabase(database, backupFile, std::cout, std::cerr);
    }
    if (restore->parsed()) {
        return server::RestoreDatabase(
            backupFile, database,
            replaceDatabase ? server::RestoreMode::ReplaceExisting : server::RestoreMode::NewOnly, std::cout,
            std::cerr);
    }
    if (codesExport->parsed()) {
        return server::ExportCodes(database, std::cout, std::cerr);
    }
    return kExitUsage;
}
