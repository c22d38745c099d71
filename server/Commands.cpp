#include "server/Commands.h"

#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>
#include <sys/resource.h>
#include <systemd/sd-daemon.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include <optional>

#include "server/ApiHandler.h"
#include "server/CodeAnnouncer.h"
#include "server/CodeJson.h"
#include "server/CodeListCache.h"
#include "server/CodeRules.h"
#include "server/EventHub.h"
#include "server/HttpServer.h"
#include "server/MetricsEndpoint.h"
#include "server/PasswordHasher.h"
#include "server/PeriodicTask.h"
#include "server/PushGateway.h"
#include "server/PushSendRoute.h"
#include "server/ReopenableFileSink.h"
#include "server/RequestDispatcher.h"
#include "server/ServiceLog.h"
#include "server/SessionService.h"
#include "server/SqliteBackup.h"
#include "server/StoredText.h"
#include "server/TextRules.h"
#include "server/Tokens.h"
#include "server/WebFiles.h"
#include "server/WebhookDispatcher.h"

namespace server {
namespace {

constexpr std::size_t kMaxNameLength = kMaxAccountNameBytes;
constexpr std::size_t kMinPasswordCharacters = 12;
constexpr std::size_t kMaxPasswordBytes = 1024;
// A database that is missing (where it may not be created) or cannot be written.
constexpr int kExitDatabaseUnusable = 2;
// Settings that cannot work together, found at start: a command-line error.
constexpr int kExitBadSettings = 2;

enum class DatabaseUse {
    MayCreate,  // account add, codes import, serve --create
    MustExist,  // a missing file is a mistyped path, not a wish for a new, empty database
};

// The checks made before a SQLite database is opened (PostgreSQL databases are never created by
// us and need none): its file exists unless it may be created, and for a server that writes it,
// the file and its folder (where SQLite keeps its journal) can be written.
kf::Status CheckSqliteFile(const std::string& database, DatabaseUse use, bool writes) {
    namespace fs = std::filesystem;
    if (!database.starts_with("sqlite:")) {
        return {};
    }
    const std::string path = database.substr(7);
    if (path.empty() || path == ":memory:") {
        return {};
    }
    std::error_code ec;
    const auto status = fs::status(path, ec);
    fs::path folder = fs::path(path).parent_path();
    if (folder.empty()) {
        folder = ".";
    }
    if (!fs::exists(status)) {
        if (use == DatabaseUse::MustExist) {
            return kf::Error{"no database at " + path +
                             " (account add and codes import create one, so does serve --create)"};
        }
        return {};
    }
    if (fs::is_directory(status)) {
        return kf::Error{"the database " + path + " is a folder, not a file"};
    }
    if (writes && access(path.c_str(), W_OK) != 0) {
        return kf::Error{"the database " + path + " cannot be written: " + std::strerror(errno)};
    }
    if (writes && access(folder.c_str(), W_OK) != 0) {
        return kf::Error{"the folder " + folder.string() +
                         " of the database cannot be written (SQLite keeps " +
                         "its journal there): " + std::strerror(errno)};
    }
    return {};
}

// The store, or null after telling `err` why; `exitCode` is then what the command exits with.
std::unique_ptr<Store> OpenOrReport(const std::string& database, int connections, DatabaseUse use,
                                    std::ostream& err, int& exitCode) {
    if (auto usable = CheckSqliteFile(database, use, /*writes=*/false); !usable.ok()) {
        err << "keyfinch-server: " << usable.error() << "\n";
        exitCode = kExitDatabaseUnusable;
        return nullptr;
    }
    auto store = OpenStore(database, connections);
    if (!store.ok()) {
        err << "keyfinch-server: " << store.error() << "\n";
        exitCode = 1;
        return nullptr;
    }
    return std::move(store).value();
}

// A server holding thousands of connections needs as many descriptors as it may have.
void RaiseOpenFileLimit(spdlog::logger& log) {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) {
        return;
    }
    const rlim_t soft = limit.rlim_cur;
    limit.rlim_cur = limit.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) {
        log.warn("cannot raise the open file limit from {}: {}", soft, std::strerror(errno));
    }
}

bool ValidAccountName(const std::string& name) {
    if (name.empty() || name.size() > kMaxNameLength) {
        return false;
    }
    for (const char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        c == '.' || c == '_' || c == '-' || c == '@';
        if (!ok) {
            return false;
        }
    }
    return true;
}

// Turns terminal echo off for its lifetime.
class EchoOff {
public:
    EchoOff() {
        if (isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved_) == 0) {
            termios quiet = saved_;
            quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
            active_ = tcsetattr(STDIN_FILENO, TCSANOW, &quiet) == 0;
        }
    }
    ~EchoOff() {
        if (active_) {
            tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
        }
    }
    bool Active() const { return active_; }

private:
    termios saved_{};
    bool active_ = false;
};

std::optional<std::string> ReadPassword(std::istream& in, std::ostream& err) {
    if (const char* fromEnv = std::getenv("KEYFINCH_PASSWORD")) {
        return std::string(fromEnv);
    }
    EchoOff echoOff;
    if (echoOff.Active()) {
        err << "Password: " << std::flush;
    }
    std::string line;
    if (!std::getline(in, line)) {
        return std::nullopt;
    }
    if (echoOff.Active()) {
        err << "\n";
    }
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return line;
}

// `file` is set when the log goes to a file (which SIGHUP reopens).
std::shared_ptr<spdlog::logger> MakeAccessLog(const std::string& path, std::string& problem,
                                              std::shared_ptr<ReopenableFileSink>& file) {
    if (path == "off" || path.empty()) {
        return nullptr;
    }
    try {
        spdlog::sink_ptr sink;
        if (path == "-") {
            sink = std::make_shared<spdlog::sinks::stdout_sink_mt>();
        } else {
            auto opened = ReopenableFileSink::Open(path);
            if (!opened.ok()) {
                problem = opened.error();
                return nullptr;
            }
            file = opened.value();
            sink = file;
        }
        auto log = std::make_shared<spdlog::logger>("access", std::move(sink));
        log->set_pattern("%v");  // the server stamps each line itself (AccessLog)
        log->flush_on(spdlog::level::info);
        return log;
    } catch (const std::exception& e) {
        problem = e.what();
        return nullptr;
    }
}

// The push server key from its file, else from KEYFINCH_PUSH_SERVER_KEY; empty when neither is set.
// A trailing line break of the file is not part of the key.
kf::Result<std::string> LoadPushKey(const PushSettings& push) {
    if (!push.keyFile.empty()) {
        std::ifstream file(push.keyFile, std::ios::binary);
        std::stringstream text;
        if (!file || !(text << file.rdbuf())) {
            return kf::Error{"cannot read the push server key file " + push.keyFile};
        }
        std::string key = text.str();
        while (!key.empty() && (key.back() == '\n' || key.back() == '\r')) {
            key.pop_back();
        }
        if (key.empty()) {
            return kf::Error{"the push server key file " + push.keyFile + " is empty"};
        }
        return key;
    }
    const char* fromEnv = std::getenv("KEYFINCH_PUSH_SERVER_KEY");
    return std::string(fromEnv != nullptr ? fromEnv : "");
}

// The gateway and its route when a push server key is configured; null pointers when push is off.
struct PushService {
    std::unique_ptr<PushGateway> gateway;
    std::unique_ptr<PushSendRoute> route;
};

kf::Result<PushService> StartPush(const PushSettings& push, const std::shared_ptr<spdlog::logger>& log) {
    auto key = LoadPushKey(push);
    if (!key.ok()) {
        return kf::Error{key.error()};
    }
    PushService service;
    if (key.value().empty()) {
        return service;
    }
    if (push.brokerUrl.empty()) {
        return kf::Error{"a push server key is set but no broker: set KEYFINCH_BROKER_URL"};
    }
    auto broker = kf::ParseBrokerUrl(push.brokerUrl);
    if (!broker.ok()) {
        return kf::Error{broker.error()};
    }
    if (push.topics.empty()) {
        return kf::Error{"a push server key is set but the topic list is empty"};
    }
    PushGatewayOptions options{.broker = broker.value(),
                               .username = push.brokerUsername,
                               .password = push.brokerPassword,
                               .caFile = push.brokerCaFile,
                               .ackTimeout = push.ackTimeout,
                               .maxPacketBytes = push.maxPacketBytes};
    service.gateway = std::make_unique<PushGateway>(options, log);
    if (auto started = service.gateway->Start(); !started.ok()) {
        return kf::Error{started.error()};
    }
    service.route = std::make_unique<PushSendRoute>(key.value(), push.topics, *service.gateway);
    std::string topics;
    for (const auto& topic : push.topics) {
        topics += (topics.empty() ? "" : ",") + topic;
    }
    log->info("push gateway on: broker {}{}, topics {}", broker.value().Describe(),
              push.brokerUsername.empty() ? std::string(" (anonymous)") : " as " + push.brokerUsername,
              topics);
    return service;
}

}  // namespace

bool ParseListenAddress(const std::string& text, ServeSettings& settings) {
    std::string host;
    std::string_view port;
    if (!text.empty() && text.front() == '[') {
        const auto close = text.find("]:");
        if (close == std::string::npos) {
            return false;
        }
        host = text.substr(1, close - 1);
        port = std::string_view(text).substr(close + 2);
    } else {
        const auto colon = text.rfind(':');
        if (colon == std::string::npos || colon == 0) {
            return false;
        }
        host = text.substr(0, colon);
        port = std::string_view(text).substr(colon + 1);
    }
    unsigned value = 0;
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
    if (port.empty() || error != std::errc{} || end != port.data() + port.size() || value > 65535) {
        return false;
    }
    settings.listenHost = host;
    settings.listenPort = static_cast<std::uint16_t>(value);
    return true;
}

int Serve(const ServeSettings& given) {
    ServeSettings settings = given;
    if (settings.threads <= 0) {
        settings.threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    }
    if (settings.work.passwordThreads <= 0) {
        // Each Argon2id check holds a core and much memory bandwidth for a while; a quarter of the
        // machine leaves the I/O threads their latency while sign-ins are flooded.
        settings.work.passwordThreads =
            static_cast<int>(std::max(1u, std::thread::hardware_concurrency() / 4));
    }
    auto errorLog = MakeServiceLog(settings.log);
    if (!InitCrypto()) {
        errorLog->critical("libsodium could not start");
        return 1;
    }
    RaiseOpenFileLimit(*errorLog);
    // Found now, not as a 503 on every sign-in later.
    if (auto usable = CheckSqliteFile(
            settings.database, settings.createDatabase ? DatabaseUse::MayCreate : DatabaseUse::MustExist,
            /*writes=*/true);
        !usable.ok()) {
        errorLog->critical("{}", usable.error());
        return kExitDatabaseUnusable;
    }
    std::string accessProblem;
    std::shared_ptr<ReopenableFileSink> accessFile;
    auto accessLog = MakeAccessLog(settings.accessLogPath, accessProblem, accessFile);
    if (!accessProblem.empty()) {
        errorLog->critical("cannot open the access log {}: {}", settings.accessLogPath, accessProblem);
        return 1;
    }

    // A connection for every thread that reads (I/O threads and both pools), so none waits for one.
    const int connections = settings.threads + settings.work.passwordThreads + settings.work.writeThreads;
    // The listener thread of a shared store keeps the cache alive through its callback, so the
    // cache is released only after that thread has been joined (when the store goes).
    auto store = OpenStore(settings.database, connections, settings.databaseTimeouts);
    if (!store.ok()) {
        errorLog->critical("{}", EscapeForLog(store.error()));
        return 1;
    }
    std::unique_ptr<Store> storage = std::move(store).value();
    if (const auto notice = storage->OpenNotice(); !notice.empty()) {
        errorLog->warn("{}", notice);
    }
    ServerMetrics metrics;
    storage->ReportOutagesTo([errorLog, &metrics](const std::string& line) {
        if (line.find(" unreachable, ") != std::string::npos) {
            metrics.DatabaseOutageBegan();
        }
        errorLog->warn("{}", EscapeForLog(line));
    });
    auto cache = std::make_shared<CodeListCache>(*storage);
    cache->ReportRepairedTexts([errorLog](int id, const std::string& texts) {
        errorLog->warn("code {}: {} not valid UTF-8, sent with U+FFFD in place of the bad bytes", id, texts);
    });
    if (auto loaded = cache->Reload(); !loaded.ok()) {
        errorLog->critical("cannot read the code list: {}", EscapeForLog(loaded.error()));
        return 1;
    }
    SystemClock clock;
    PasswordHasher hasher(settings.passwordCost);
    SessionService sessions(*storage, clock, hasher, settings.lifetimes, settings.authCaches);
    sessions.FollowChangesElsewhere();
    storage->WatchCodeChanges([cache, errorLog] {
        if (auto reloaded = cache->Reload(); !reloaded.ok()) {
            errorLog->error("code list not refreshed after a change elsewhere: {}",
                            EscapeForLog(reloaded.error()));
        }
    });

    ApiHandler handler(*storage, clock, sessions, *cache, errorLog, settings.signIn);
    handler.UseMetrics(metrics);
    metrics.WriteQueueFrom([&storage] {
        const auto queue = storage->WriteQueue();
        return ServerMetrics::WriteQueueCounts{queue.waiting, queue.batches, queue.batchedWrites};
    });
    metrics.TokenCacheFrom([&sessions] {
        const auto counts = sessions.TokenCache();
        return ServerMetrics::CacheCounts{counts.hits, counts.misses};
    });
    std::optional<PublicFeeds> feeds;
    if (settings.publicFeeds) {
        handler.EnableFeeds(feeds.emplace(*cache, clock, settings.publicUrl));
    }
    std::optional<WebFiles> web;
    std::unique_ptr<EventHub> events;
    if (settings.web.enabled) {
        auto loaded = WebFiles::Load(settings.web.dir);
        if (!loaded.ok()) {
            errorLog->critical("{} (--web-dir names the folder, --no-web switches the page off)",
                               EscapeForLog(loaded.error()));
            return kExitBadSettings;
        }
        handler.EnableWeb(web.emplace(std::move(loaded).value()));
        events = std::make_unique<EventHub>(*cache, settings.web.maxEventStreams, settings.web.heartbeat);
        cache->OnChanged([hub = events.get()] { hub->ListChanged(); });
        handler.EnableEvents(*events);
    }
    // The cache (kept alive by the store's listener thread) stops telling the hub before the hub goes.
    const std::unique_ptr<void, std::function<void(void*)>> forgetHub(
        events.get(), [cache](void*) { cache->OnChanged({}); });
    auto push = StartPush(settings.push, errorLog);
    if (!push.ok()) {
        errorLog->critical("{}", push.error());
        return 1;
    }
    std::unique_ptr<DeliveryStore> deliveries;
    std::unique_ptr<WebhookDispatcher> webhooks;
    std::unique_ptr<CodeAnnouncer> announcer;
    if (PushSendRoute* route = push.value().route.get()) {
        handler.EnablePush(*route);
        auto opened = OpenDeliveryStore(settings.database, settings.databaseTimeouts);
        if (!opened.ok()) {
            errorLog->critical("{}", EscapeForLog(opened.error()));
            return 1;
        }
        deliveries = std::move(opened).value();
        webhooks = std::make_unique<WebhookDispatcher>(*deliveries, settings.webhooks, errorLog);
        route->OnAccepted(
            [dispatcher = webhooks.get()](const PushMessage& message) { dispatcher->Deliver(message); });
        webhooks->Start();
        metrics.PushesAwaitingAckFrom(
            [gateway = push.value().gateway.get()] { return gateway->AwaitingAck(); });
        metrics.WebhooksFrom([hooks = webhooks.get()] {
            const auto counts = hooks->Tally();
            return ServerMetrics::WebhookCounts{counts.delivered, counts.retrying, counts.abandoned,
                                                counts.handedOver};
        });
        const auto& topics = settings.push.topics;
        if (!settings.autoPush.topic.empty() &&
            std::find(topics.begin(), topics.end(), settings.autoPush.topic) == topics.end()) {
            errorLog->critical("--auto-push names {}, which is not one of the push topics",
                               EscapeForLog(settings.autoPush.topic));
            return kExitBadSettings;
        }
        if (!settings.autoPush.topic.empty()) {
            announcer = std::make_unique<CodeAnnouncer>(*deliveries, *route, settings.autoPush,
                                                        settings.push.ackTimeout, errorLog);
            handler.OnCodeAdded([wake = announcer.get()] { wake->Wake(); });
            announcer->Start();
            errorLog->info("announcing new codes on topic {}", settings.autoPush.topic);
        }
    } else if (!settings.autoPush.topic.empty()) {
        errorLog->critical("--auto-push needs the push gateway: set a push server key and a broker");
        return kExitBadSettings;
    }
    PeriodicTask purge(settings.sessionPurgeInterval, [&sessions, errorLog] {
        if (auto purged = sessions.PurgeExpired(); !purged.ok()) {
            errorLog->warn("expired sessions not purged: {}", EscapeForLog(purged.error()));
        } else if (purged.value() > 0) {
            errorLog->info("purged {} expired session(s)", purged.value());
        }
    });
    RequestDispatcher dispatcher(handler, settings.work, settings.databaseTimeouts.writeWait);
    HttpServer http(settings, dispatcher, accessLog, errorLog);
    if (auto listening = http.Listen(); !listening.ok()) {
        errorLog->critical("{}", listening.error());
        return 1;
    }
    http.OnHangup([&http, accessFile, errorLog, path = settings.accessLogPath] {
        if (http.UsesTls()) {
            if (auto reloaded = http.ReloadTls(); !reloaded.ok()) {
                errorLog->error("TLS certificate not reloaded, new connections keep the old one: {}",
                                EscapeForLog(reloaded.error()));
            } else {
                errorLog->info("reloaded the TLS certificate and key");
            }
        }
        if (!accessFile) {
            return;
        }
        if (auto reopened = accessFile->Reopen(); !reopened.ok()) {
            errorLog->error("access log not reopened, still writing the old file: {}", reopened.error());
        } else {
            errorLog->info("reopened the access log {}", path);
        }
    });
    http.UseMetrics(metrics);
    MetricsEndpoint metricsEndpoint(metrics);
    if (!settings.metricsListen.empty()) {
        ServeSettings address;
        if (!ParseListenAddress(settings.metricsListen, address)) {
            errorLog->critical("--metrics-listen wants HOST:PORT, got {}",
                               EscapeForLog(settings.metricsListen));
            return kExitBadSettings;
        }
        if (auto listening = metricsEndpoint.Start(address.listenHost, address.listenPort); !listening.ok()) {
            errorLog->critical("{}", listening.error());
            return 1;
        }
        errorLog->info("metrics on http://{}/metrics", metricsEndpoint.BoundAddress());
    }
    http.OnShutdown([] { sd_notify(0, "STOPPING=1"); });
    errorLog->info("listening on {}{}", http.BoundAddress(), http.UsesTls() ? " (TLS)" : "");
    // systemd (Type=notify) starts what depends on the service now; nothing outside systemd.
    sd_notifyf(0, "READY=1\nSTATUS=listening on %s", http.BoundAddress().c_str());
    const bool clean = http.Run();
    metricsEndpoint.Stop();
    dispatcher.Stop();  // work still queued posts into the io_contexts, which must outlive it
    if (feeds) {
        feeds->Stop();  // the same for feeds still being built
    }
    if (announcer) {
        announcer->Stop();
    }
    if (push.value().gateway) {
        // Answers the sends still waiting while their connections can still take the reply.
        push.value().gateway->Stop();
    }
    if (webhooks) {
        webhooks->Stop();  // after the gateway: every accepted push has been handed over
    }
    errorLog->info(clean ? "stopped" : "stopped with requests cut off");
    return clean ? 0 : 1;
}

int AddAccount(const std::string& database, const std::string& name, Role role, PasswordCost cost,
               std::istream& in, std::ostream& out, std::ostream& err) {
    if (!ValidAccountName(name)) {
        err << "keyfinch-server: an account name is 1 to 64 of the characters A-Z a-z 0-9 . _ - @\n";
        return 2;
    }
    const auto password = ReadPassword(in, err);
    if (!password || password->empty()) {
        err << "keyfinch-server: no password given (set KEYFINCH_PASSWORD or write it to standard input)\n";
        return 2;
    }
    if (password->size() > kMaxPasswordBytes) {
        err << "keyfinch-server: the password must be at most 1024 bytes\n";
        return 2;
    }
    if (CharacterCount(*password) < kMinPasswordCharacters) {
        err << "keyfinch-server: the password must be at least " << kMinPasswordCharacters << " characters\n";
        return 2;
    }
    int failed = 1;
    auto store = OpenOrReport(database, 1, DatabaseUse::MayCreate, err, failed);
    if (!store) {
        return failed;
    }
    const PasswordHasher hasher(cost);
    auto hash = hasher.Hash(*password);
    if (!hash.ok()) {
        err << "keyfinch-server: " << hash.error() << "\n";
        return 1;
    }
    auto added = store->AddAccount(name, role, hash.value());
    if (!added.ok()) {
        err << "keyfinch-server: " << added.error() << "\n";
        return 1;
    }
    out << "added " << RoleName(role) << " account " << name << "\n";
    return 0;
}

int ListAccounts(const std::string& database, std::ostream& out, std::ostream& err) {
    int failed = 1;
    auto store = OpenOrReport(database, 1, DatabaseUse::MustExist, err, failed);
    if (!store) {
        return failed;
    }
    auto accounts = store->ListAccounts();
    if (!accounts.ok()) {
        err << "keyfinch-server: " << accounts.error() << "\n";
        return 1;
    }
    for (const auto& account : accounts.value()) {
        out << account.name << "\t" << RoleName(account.role) << "\n";
    }
    return 0;
}

namespace {

// Waits until every running server has dropped the tokens of the removals so far: the servers
// still behind at `wait`'s end (none: all confirmed).
kf::Result<std::vector<std::int64_t>> WaitForServersToDropRemovals(Store& store, std::chrono::seconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    ASSIGN_OR_RETURN(const std::int64_t removals, store.AccountRemovals());
    for (;;) {
        ASSIGN_OR_RETURN(auto behind, store.ServersBehind(removals));
        if (behind.empty() || std::chrono::steady_clock::now() >= deadline) {
            return behind;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds{10});
    }
}

}  // namespace

int RemoveAccount(const std::string& database, const std::string& name, std::chrono::seconds wait,
                  std::ostream& out, std::ostream& err) {
    int failed = 1;
    auto store = OpenOrReport(database, 1, DatabaseUse::MustExist, err, failed);
    if (!store) {
        return failed;
    }
    auto removed = store->RemoveAccount(name);
    if (!removed.ok()) {
        err << "keyfinch-server: " << removed.error() << "\n";
        return 1;
    }
    if (!removed.value()) {
        err << "keyfinch-server: no account named " << name << "\n";
        return 1;
    }
    // Running servers drop the account's remembered tokens when they hear of it (SQLite's watcher
    // looks every 100 ms, PostgreSQL notifies at once) and then say so in the database: once all
    // that run have, none accepts them.
    const auto behind = WaitForServersToDropRemovals(*store, wait);
    out << "removed account " << name << " and its sessions\n";
    if (!behind.ok()) {
        err << "keyfinch-server: could not tell whether running servers still accept the account's "
               "tokens: "
            << behind.error() << "\n";
    } else if (!behind.value().empty()) {
        err << "keyfinch-server: " << behind.value().size() << " running server(s) did not confirm within "
            << wait.count() << " s that they dropped the account's tokens (instance";
        for (const auto instance : behind.value()) {
            err << " " << instance;
        }
        err << "); they may accept them until those expire\n";
    }
    return 0;
}

int ImportCodes(const std::string& database, const std::string& file, ImportMode mode, std::istream& in,
                std::ostream& out, std::ostream& err) {
    std::stringstream text;
    if (file == "-") {
        text << in.rdbuf();
    } else {
        std::ifstream stream(file, std::ios::binary);
        if (!stream) {
            err << "keyfinch-server: cannot read " << file << "\n";
            return 1;
        }
        text << stream.rdbuf();
    }
    const SystemClock clock;
    auto codes = ParseCodeFile(text.str(), clock);
    if (!codes.ok()) {
        err << "keyfinch-server: " << file << ": " << codes.failure().detail << " (nothing imported)\n";
        return 1;
    }
    int failed = 1;
    auto store = OpenOrReport(database, 1, DatabaseUse::MayCreate, err, failed);
    if (!store) {
        return failed;
    }
    auto imported = store->ImportCodes(codes.value(), mode);
    if (!imported.ok()) {
        err << "keyfinch-server: " << imported.error() << " (nothing imported)\n";
        return 1;
    }
    out << "imported " << imported.value() << " codes\n";
    return 0;
}

int ExportCodes(const std::string& database, std::ostream& out, std::ostream& err) {
    int failed = 1;
    auto store = OpenOrReport(database, 1, DatabaseUse::MustExist, err, failed);
    if (!store) {
        return failed;
    }
    auto codes = store->ListCodes();
    if (!codes.ok()) {
        err << "keyfinch-server: " << codes.error() << "\n";
        return 1;
    }
    nlohmann::ordered_json bodies = nlohmann::ordered_json::array();
    for (auto& code : codes.value()) {
        if (const auto repaired = RepairCodeTexts(code.fields); !repaired.empty()) {
            err << "keyfinch-server: code " << code.id << ": " << repaired
                << " not valid UTF-8, exported with U+FFFD in place of the bad bytes\n";
        }
        bodies.push_back(CodeBody(code.fields));
    }
    out << bodies.dump(2) << "\n";
    return 0;
}

namespace {

// The code store first (it brings the schema up to date), then the outgoing work beside it.
std::unique_ptr<DeliveryStore> OpenDeliveriesOrReport(const std::string& database, DatabaseUse use,
                                                      std::ostream& err, int& exitCode) {
    auto store = OpenOrReport(database, 1, use, err, exitCode);
    if (!store) {
        return nullptr;
    }
    auto deliveries = OpenDeliveryStore(database);
    if (!deliveries.ok()) {
        err << "keyfinch-server: " << deliveries.error() << "\n";
        exitCode = 1;
        return nullptr;
    }
    return std::move(deliveries).value();
}

bool ValidTopicName(const std::string& topic) {
    if (topic.empty() || topic.size() > kMaxNameLength) {
        return false;
    }
    return std::all_of(topic.begin(), topic.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
               c == '-' || c == '.';
    });
}

}  // namespace

int AddWebhook(const std::string& database, const std::string& url, const std::string& topic,
               WebhookFormat format, std::ostream& out, std::ostream& err) {
    if (auto usable = CheckWebhookUrl(url); !usable.ok()) {
        err << "keyfinch-server: " << usable.error() << "\n";
        return 2;
    }
    if (!ValidTopicName(topic)) {
        err << "keyfinch-server: a topic is 1 to 64 of the characters A-Z a-z 0-9 . _ -\n";
        return 2;
    }
    int failed = 1;
    auto store = OpenDeliveriesOrReport(database, DatabaseUse::MayCreate, err, failed);
    if (!store) {
        return failed;
    }
    const std::string secret = NewWebhookSecret();
    auto added = store->AddWebhook(url, topic, format, secret);
    if (!added.ok()) {
        err << "keyfinch-server: " << added.error() << "\n";
        return 1;
    }
    out << "added webhook " << added.value() << " for topic " << topic << " (" << WebhookFormatName(format)
        << ")\nsecret: " << secret << "\nKeep the secret now: it is not shown again. Receivers check "
        << "X-Keyfinch-Signature with it.\n";
    return 0;
}

int ListWebhooks(const std::string& database, std::ostream& out, std::ostream& err) {
    int failed = 1;
    auto store = OpenDeliveriesOrReport(database, DatabaseUse::MustExist, err, failed);
    if (!store) {
        return failed;
    }
    auto hooks = store->ListWebhooks();
    if (!hooks.ok()) {
        err << "keyfinch-server: " << hooks.error() << "\n";
        return 1;
    }
    for (const auto& hook : hooks.value()) {
        out << hook.id << "\t" << hook.url << "\t" << hook.topic << "\t" << WebhookFormatName(hook.format)
            << "\t" << (hook.failing ? "failing: " : "")
            << (hook.lastStatus.empty() ? "no deliveries yet" : hook.lastStatus) << "\n";
    }
    return 0;
}

int RemoveWebhook(const std::string& database, int id, std::ostream& out, std::ostream& err) {
    int failed = 1;
    auto store = OpenDeliveriesOrReport(database, DatabaseUse::MustExist, err, failed);
    if (!store) {
        return failed;
    }
    auto removed = store->RemoveWebhook(id);
    if (!removed.ok()) {
        err << "keyfinch-server: " << removed.error() << "\n";
        return 1;
    }
    if (!removed.value()) {
        err << "keyfinch-server: no webhook with id " << id << "\n";
        return 1;
    }
    out << "removed webhook " << id << " and its pending deliveries\n";
    return 0;
}

namespace {

// The file of a sqlite: URL, or empty after telling `err` why there is none to copy.
std::string SqliteFileOf(const std::string& database, std::ostream& err) {
    if (!database.starts_with("sqlite:")) {
        err << "keyfinch-server: backup and restore copy SQLite databases; back up PostgreSQL with "
               "pg_dump and restore with pg_restore (see the README)\n";
        return {};
    }
    const std::string path = database.substr(7);
    if (path.empty() || path == ":memory:") {
        err << "keyfinch-server: " << database << " has no file to copy\n";
        return {};
    }
    return path;
}

}  // namespace

int BackupDatabase(const std::string& database, const std::string& file, std::ostream& out,
                   std::ostream& err) {
    const std::string path = SqliteFileOf(database, err);
    if (path.empty()) {
        return 2;
    }
    if (auto usable = CheckSqliteFile(database, DatabaseUse::MustExist, /*writes=*/false); !usable.ok()) {
        err << "keyfinch-server: " << usable.error() << "\n";
        return kExitDatabaseUnusable;
    }
    if (std::filesystem::exists(file)) {
        err << "keyfinch-server: " << file << " exists; a backup never overwrites a file\n";
        return 2;
    }
    if (auto copied = CopySqliteDatabase(path, file); !copied.ok()) {
        err << "keyfinch-server: " << copied.error() << "\n";
        std::error_code ignored;
        std::filesystem::remove(file, ignored);
        return 1;
    }
    out << "backed up " << path << " to " << file << " (integrity check: ok)\n";
    return 0;
}

int RestoreDatabase(const std::string& file, const std::string& database, RestoreMode mode, std::ostream& out,
                    std::ostream& err) {
    const std::string path = SqliteFileOf(database, err);
    if (path.empty()) {
        return 2;
    }
    if (!std::filesystem::is_regular_file(file)) {
        err << "keyfinch-server: no backup at " << file << "\n";
        return 2;
    }
    if (mode == RestoreMode::NewOnly && std::filesystem::exists(path)) {
        err << "keyfinch-server: a database exists at " << path
            << "; stop the server and add --replace to replace it\n";
        return 2;
    }
    if (auto copied = CopySqliteDatabase(file, path); !copied.ok()) {
        err << "keyfinch-server: " << copied.error() << "\n";
        return 1;
    }
    out << "restored " << file << " to " << path << " (integrity check: ok)\n";
    return 0;
}

}  // namespace server
