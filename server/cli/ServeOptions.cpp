/*
 * Binds serve's options to member variables, then turns what parsing left there into a
 * ServeSettings. Values that need no conversion land in settings_ directly; addresses, durations
 * and log names wait in members of their own until Settings() runs. A check attached to an option
 * fails inside app.parse, while the listen and proxy addresses are judged afterwards and come back
 * as an Error. Settings() therefore belongs after parsing, and after main has settled which
 * --database applies, because it reads that string through a reference.
 */
#include "server/cli/ServeOptions.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "server/ClientAddress.h"
#include "server/Commands.h"
#include "server/WebFiles.h"
#include "server/cli/CommandLine.h"

namespace server {

// CLI11 keeps references to the members bound below and writes through them while parsing, so this
// object must outlive the parse and stay at one address. The duration members are initialised from
// settings_, which is declared before them; that order is what carries the built-in defaults into
// the help text. The caller's two strings are kept by reference and read in Settings(), so later
// changes to them count.
ServeOptions::ServeOptions(CLI::App& serve, std::string& database, std::string& costName)
    : database_(database), costName_(costName) {
    // The order of these calls is the order of the options in the help.
    AddListening(serve, database);
    AddLimits(serve);
    AddPublicViews(serve);
    AddSignIn(serve, costName);
    AddPush(serve);
    AddAnnouncements(serve);
    AddOperations(serve);
}

void ServeOptions::AddListening(CLI::App& serve, std::string& database) {
    serve
        .add_option("--listen", listen_,
                    "HOST:PORT to listen on; port 0 picks a free one (the log says which)")
        ->capture_default_str();
    AddDatabaseOption(serve, database);
    serve.add_option("--threads", settings_.threads, "worker threads (default: one per hardware thread)")
        ->check(CLI::Range(1, 4096));
    serve.add_flag("--create", settings_.createDatabase,
                   "create the SQLite database file when it is missing");
    serve.add_option("--tls-cert", settings_.tlsCertFile, "PEM certificate chain: serve HTTPS only")
        ->check(CLI::ExistingFile);
    serve.add_option("--tls-key", settings_.tlsKeyFile, "PEM private key of --tls-cert")
        ->check(CLI::ExistingFile);
    serve
        .add_option("--access-log", settings_.accessLogPath,
                    "access log file, - for standard output, off for none")
        ->capture_default_str();
}

void ServeOptions::AddLimits(CLI::App& serve) {
    // The lifetimes are whole seconds held in a long and become chrono durations in Settings().
    // Zero passes this check, unlike for the read timeout below, where PositiveNumber refuses it.
    serve.add_option("--access-lifetime", accessLifetime_, "access token lifetime in seconds")
        ->check(CLI::NonNegativeNumber)
        ->capture_default_str();
    serve.add_option("--refresh-lifetime", refreshLifetime_, "refresh token lifetime in seconds")
        ->check(CLI::NonNegativeNumber)
        ->capture_default_str();
    serve
        .add_option("--read-timeout", readTimeout_,
                    "seconds allowed to receive one request (and to wait for it)")
        ->check(CLI::PositiveNumber)
        ->capture_default_str();
    serve.add_option("--db-connect-timeout", dbConnectTimeout_, "seconds allowed to connect to PostgreSQL")
        ->check(CLI::PositiveNumber)
        ->capture_default_str();
    serve
        .add_option("--db-statement-timeout", dbStatementTimeout_,
                    "seconds one PostgreSQL statement may take (0: no limit)")
        ->check(CLI::NonNegativeNumber)
        ->capture_default_str();
    serve.add_option("--shutdown-grace", shutdownGrace_, "seconds in-flight requests may take after SIGTERM")
        ->check(CLI::NonNegativeNumber)
        ->capture_default_str();
}

void ServeOptions::AddPublicViews(CLI::App& serve) {
    // The leading ! makes this a negated flag: giving --no-feeds writes false into publicFeeds,
    // and leaving it out keeps the default. The field can so be named for what is on while the
    // option is named for switching it off.
    serve.add_flag("!--no-feeds", settings_.publicFeeds,
                   "switch off the public feeds (GET /feed.json and /feed.atom need no session)");
    serve.add_flag("!--no-web", settings_.web.enabled,
                   "switch off the web page (GET /) and its event stream (GET /events)");
    serve
        .add_option("--web-dir", settings_.web.dir,
                    "folder of the web page's files (default: the installed share/keyfinch-server/web)")
        ->check(CLI::ExistingDirectory);
    serve
        .add_option("--max-event-streams", settings_.web.maxEventStreams,
                    "event streams (GET /events) open at once; more are answered 503")
        ->check(CLI::PositiveNumber)
        ->capture_default_str();
    serve.add_option("--event-heartbeat", heartbeat_, "seconds between an event stream's keep-alive lines")
        ->check(CLI::PositiveNumber)
        ->capture_default_str();
    serve.add_option("--public-url", settings_.publicUrl,
                     "the service's public address, e.g. https://codes.example.org (feeds' self links)");
    serve
        .add_option("--feed-cache-bytes", settings_.feedCacheBytes,
                    "bytes the public feeds kept for reuse may hold together (least recently used go first)")
        ->envname("KEYFINCH_FEED_CACHE_BYTES")
        ->check(CLI::NonNegativeNumber)
        ->capture_default_str();
    serve.add_option("--max-body-bytes", settings_.limits.maxBodyBytes, "largest request body accepted")
        ->capture_default_str();
    serve
        .add_option("--max-header-bytes", settings_.limits.maxHeaderBytes, "largest request header accepted")
        ->capture_default_str();
    serve
        .add_option("--body-budget-bytes", settings_.limits.bodyBudgetBytes,
                    "bytes of request bodies over 4 KiB that all connections together may be reading; "
                    "more wait their turn, within --read-timeout")
        ->check(CLI::PositiveNumber)
        ->capture_default_str();
}

void ServeOptions::AddSignIn(CLI::App& serve, std::string& costName) {
    // The string behind this option is the same one that account add writes, with its default set
    // in main. Its name is turned into the enum in Settings().
    AddPasswordCostOption(
        serve, costName,
        "Argon2id cost of the decoy check for unknown user names; match your accounts' cost");
    serve
        .add_option("--password-threads", settings_.work.passwordThreads,
                    "threads for password checks (default: a quarter of the hardware threads)")
        ->check(CLI::NonNegativeNumber);
    serve
        .add_option("--password-queue", settings_.work.passwordQueue,
                    "sign-ins that may wait for a password thread; more are answered 503")
        ->check(CLI::PositiveNumber)
        ->capture_default_str();
    serve
        .add_option("--write-wait", writeWait_,
                    "seconds a change may wait for the database before it is answered 503")
        ->check(CLI::PositiveNumber)
        ->capture_default_str();
    serve
        .add_option("--sign-in-failures", settings_.signIn.failures,
                    "failed sign-ins per account and client address in --sign-in-window; more get 429")
        ->check(CLI::PositiveNumber)
        ->capture_default_str();
    serve.add_option("--sign-in-window", failureWindow_, "seconds over which failed sign-ins are counted")
        ->check(CLI::PositiveNumber)
        ->capture_default_str();
    serve
        .add_option("--session-rate", settings_.signIn.sessions,
                    "new sessions per minute per account and client address; more get 429")
        ->check(CLI::PositiveNumber)
        ->capture_default_str();
    serve
        .add_option("--token-cache-seconds", tokenCacheSeconds_,
                    "seconds an accepted access token is remembered in memory (0: ask the database "
                    "every time); bounds how long a logout elsewhere can go unnoticed")
        ->check(CLI::NonNegativeNumber)
        ->capture_default_str();
    serve
        .add_option("--sign-in-cache-seconds", signInCacheSeconds_,
                    "seconds a verified password spares later sign-ins with it the password check "
                    "(0: check every time)")
        ->check(CLI::NonNegativeNumber)
        ->capture_default_str();
    // Each use of the option adds one address to the list. The texts are validated in Settings(),
    // which reports the first one that is not an IP address.
    serve.add_option("--trusted-proxy", trustedProxies_,
                     "address of a reverse proxy whose X-Forwarded-For names the client (repeatable)");
    serve
        .add_option("--session-purge-interval", purgeInterval_,
                    "seconds between deletions of sessions whose refresh token expired")
        ->check(CLI::PositiveNumber)
        ->capture_default_str();
}

void ServeOptions::AddPush(CLI::App& serve) {
    serve
        .add_option("--push-key-file", settings_.push.keyFile,
                    "file holding the push server key; it turns POST /push/send on (else "
                    "KEYFINCH_PUSH_SERVER_KEY does)")
        ->check(CLI::ExistingFile);
    serve
        .add_option("--push-topics", settings_.push.topics, "topics POST /push/send accepts, comma-separated")
        ->delimiter(',')
        ->envname("KEYFINCH_PUSH_TOPICS")
        ->capture_default_str();
    serve
        .add_option("--broker-url", settings_.push.brokerUrl,
                    "MQTT broker: mqtt://HOST:PORT or mqtts://HOST:PORT")
        ->envname("KEYFINCH_BROKER_URL");
    serve
        .add_option("--broker-username", settings_.push.brokerUsername,
                    "the gateway's broker account (its password comes from KEYFINCH_BROKER_PASSWORD)")
        ->envname("KEYFINCH_BROKER_USERNAME");
    serve.add_option("--broker-ca-file", settings_.push.brokerCaFile, "mqtts: trusted certificates (PEM)")
        ->envname("KEYFINCH_BROKER_CA_FILE")
        ->check(CLI::ExistingFile);
    serve
        .add_option("--push-ack-timeout", pushAckTimeoutMs_,
                    "milliseconds to wait for the broker's acknowledgement before answering 503")
        ->check(CLI::PositiveNumber)
        ->capture_default_str();
    serve
        .add_option("--push-max-packet", settings_.push.maxPacketBytes,
                    "largest MQTT packet the broker takes, in bytes, when it does not say so itself "
                    "(0: as the broker says); a larger push is answered 413")
        ->check(CLI::NonNegativeNumber)
        ->capture_default_str();
}

void ServeOptions::AddAnnouncements(CLI::App& serve) {
    serve
        .add_option("--auto-push", settings_.autoPush.topic,
                    "announce each new code on this push topic (needs the push gateway)")
        ->envname("KEYFINCH_AUTO_PUSH");
    serve.add_option("--auto-push-title", settings_.autoPush.title, "title of the automatic push")
        ->capture_default_str();
    serve
        .add_option("--auto-push-body", settings_.autoPush.body,
                    "body of the automatic push; {reward} and {game} stand for the code's")
        ->capture_default_str();
    serve
        .add_option("--webhook-retry-window", webhookWindowSeconds_,
                    "seconds a webhook delivery is retried before its webhook is marked failing")
        ->check(CLI::PositiveNumber)
        ->capture_default_str();
    serve
        .add_option("--webhook-first-retry", webhookFirstRetryMs_,
                    "milliseconds before the first retry of a webhook delivery (doubled each time)")
        ->check(CLI::PositiveNumber)
        ->capture_default_str();
}

void ServeOptions::AddOperations(CLI::App& serve) {
    serve
        .add_option("--metrics-listen", settings_.metricsListen,
                    "HOST:PORT serving GET /metrics for Prometheus (default: off); keep it off the public "
                    "address")
        ->envname("KEYFINCH_METRICS_LISTEN");
    serve.add_option("--log-level", logLevel_, "least severe lines logged: debug, info, warning or error")
        ->check(CLI::IsMember({"debug", "info", "warning", "error"}))
        ->envname("KEYFINCH_LOG_LEVEL")
        ->capture_default_str();
    serve.add_option("--log-format", logFormat_, "text, or json for one JSON object per line")
        ->check(CLI::IsMember({"text", "json"}))
        ->envname("KEYFINCH_LOG_FORMAT")
        ->capture_default_str();
}

common::Result<ServeSettings> ServeOptions::Settings() const {
    // Works on a copy and leaves settings_ as parsed, so a second call starts afresh and does not
    // append the proxies twice.
    ServeSettings settings = settings_;
    // Stores the parsed address in the copy. A failure returns at once, so the caller never sees
    // half-converted settings.
    if (!ParseListenAddress(listen_, settings)) {
        return common::Error{"--listen wants HOST:PORT, got " + listen_};
    }
    for (const auto& proxy : trustedProxies_) {
        // Keeps the canonical form instead of the text as typed, so different spellings of one
        // address end up the same. An empty result marks text that is no IP address.
        const std::string address = CanonicalAddress(proxy);
        if (address.empty()) {
            return common::Error{"--trusted-proxy wants an IP address, got " + proxy};
        }
        settings.trustedProxies.push_back(address);
    }
    // Read at this moment through the reference: main has by now replaced the shared string with
    // the value of serve's own --database.
    settings.database = database_;
    // The lookup throws for an unknown name, but the option's transform lets only the map's names
    // through and stores them in the map's own spelling.
    settings.passwordCost = PasswordCostNamed(costName_);
    // The parsers return an optional. The option checks have already narrowed the text to the
    // listed names, so the fallbacks repeat the defaults.
    settings.log.level = ParseLogLevel(logLevel_).value_or(spdlog::level::info);
    settings.log.format = ParseLogFormat(logFormat_).value_or(LogFormat::Text);
    settings.log.journal = StderrIsJournal();
    settings.lifetimes.access = std::chrono::seconds{accessLifetime_};
    settings.lifetimes.refresh = std::chrono::seconds{refreshLifetime_};
    settings.limits.readTimeout = std::chrono::seconds{readTimeout_};
    settings.limits.shutdownGrace = std::chrono::seconds{shutdownGrace_};
    // The two members ending in Ms go into milliseconds; wrapping them in seconds would compile
    // just as well and make the waits a thousand times longer.
    settings.push.ackTimeout = std::chrono::milliseconds{pushAckTimeoutMs_};
    settings.webhooks.firstRetry = std::chrono::milliseconds{webhookFirstRetryMs_};
    settings.webhooks.retryWindow = std::chrono::seconds{webhookWindowSeconds_};
    // An unset variable leaves the password as it was. A variable that is set but empty does
    // assign an empty password, unlike an option's envname, which CLI11 ignores when empty.
    if (const char* brokerPassword = std::getenv("KEYFINCH_BROKER_PASSWORD")) {
        settings.push.brokerPassword = brokerPassword;
    }
    settings.databaseTimeouts.connect = std::chrono::seconds{dbConnectTimeout_};
    settings.databaseTimeouts.statement =
        std::chrono::milliseconds{static_cast<long long>(dbStatementTimeout_ * 1000.0)};
    // A tiny wait passes the option's check and would still truncate to zero: 0.0004 seconds is
    // 0.4 milliseconds, cast to 0, then raised to 1. An ordinary 2.5 gives 2500 and is untouched.
    settings.databaseTimeouts.writeWait = std::max(
        std::chrono::milliseconds{1}, std::chrono::milliseconds{static_cast<long>(writeWait_ * 1000)});
    settings.signIn.failureWindow = std::chrono::seconds{failureWindow_};
    settings.sessionPurgeInterval = std::chrono::seconds{purgeInterval_};
    settings.web.heartbeat = std::chrono::seconds{heartbeat_};
    settings.authCaches.tokens = std::chrono::seconds{tokenCacheSeconds_};
    settings.authCaches.credentials = std::chrono::seconds{signInCacheSeconds_};
    // With --no-web the search is skipped, so the page's files need not be present.
    if (settings.web.enabled) {
        // An installed server finds its page beside itself, one run from the build tree in the source.
        std::error_code ec;
        // The link names the running executable. The error_code overload does not throw; when the
        // link cannot be read, an empty path is passed on and the search has to do without the
        // executable's folder.
        const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
        settings.web.dir = FindWebDir(settings.web.dir, ec ? std::filesystem::path() : self.parent_path(),
                                      KEYFINCH_INSTALLED_WEB, KEYFINCH_WEB_SOURCE_DIR)
                               .string();
    }
    return settings;
}

}  // namespace server
