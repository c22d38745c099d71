#pragma once
// The options of `keyfinch-server serve`: declared on the command, in the order its help lists
// them, and after parsing turned into the settings to serve with (durations from their units,
// addresses checked, the broker password from the environment). Main thread.
#include <CLI/CLI.hpp>

#include <string>
#include <vector>

#include "common/Result.h"
#include "server/Settings.h"

namespace server {

class ServeOptions {
public:
    // Declares the options on `serve`; `database` and `costName` are the ones every command shares.
    ServeOptions(CLI::App& serve, std::string& database, std::string& costName);

    // The settings the parsed options give; the error names the option and the value it did not
    // take (a usage error).
    common::Result<ServeSettings> Settings() const;

private:
    void AddListening(CLI::App& serve, std::string& database);
    void AddLimits(CLI::App& serve);
    void AddPublicViews(CLI::App& serve);
    void AddSignIn(CLI::App& serve, std::string& costName);
    void AddPush(CLI::App& serve);
    void AddAnnouncements(CLI::App& serve);
    void AddOperations(CLI::App& serve);

    const std::string& database_;
    const std::string& costName_;
    ServeSettings settings_;  // the options that need no conversion write here directly
    std::string listen_ = "127.0.0.1:8080";
    std::vector<std::string> trustedProxies_;
    std::string logLevel_ = "info";
    std::string logFormat_ = "text";
    // Durations as the command line spells them: whole seconds unless the name says otherwise.
    long accessLifetime_ = settings_.lifetimes.access.count();
    long refreshLifetime_ = settings_.lifetimes.refresh.count();
    long readTimeout_ = settings_.limits.readTimeout.count();
    long shutdownGrace_ = settings_.limits.shutdownGrace.count();
    long dbConnectTimeout_ = settings_.databaseTimeouts.connect.count();
    double dbStatementTimeout_ = static_cast<double>(settings_.databaseTimeouts.statement.count()) / 1000.0;
    long heartbeat_ = settings_.web.heartbeat.count();
    double writeWait_ = std::chrono::duration<double>(settings_.databaseTimeouts.writeWait).count();
    long failureWindow_ = settings_.signIn.failureWindow.count();
    long purgeInterval_ = settings_.sessionPurgeInterval.count();
    long tokenCacheSeconds_ = settings_.authCaches.tokens.count();
    long signInCacheSeconds_ = settings_.authCaches.credentials.count();
    long pushAckTimeoutMs_ = settings_.push.ackTimeout.count();
    long webhookFirstRetryMs_ = settings_.webhooks.firstRetry.count();
    long webhookWindowSeconds_ = static_cast<long>(settings_.webhooks.retryWindow.count() / 1000);
};

}  // namespace server
