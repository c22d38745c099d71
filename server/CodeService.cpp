#include "server/CodeService.h"

#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>
#include <sys/resource.h>
#include <systemd/sd-daemon.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <thread>

#include "server/ApiHandler.h"
#include "server/CodeAnnouncer.h"
#include "server/Commands.h"
#include "server/DatabaseFile.h"
#include "server/EncodedCodeList.h"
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
#include "server/TextRules.h"
#include "server/Tokens.h"
#include "server/WebFiles.h"
#include "server/WebhookDispatcher.h"

namespace server {
namespace {

// Settings that cannot work together, found at start: a command-line error.
constexpr int kExitBadSettings = 2;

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
common::Result<std::string> LoadPushKey(const PushSettings& push) {
    if (!push.keyFile.empty()) {
        std::ifstream file(push.keyFile, std::ios::binary);
        std::stringstream text;
        if (!file || !(text << file.rdbuf())) {
            return common::Error{"cannot read the push server key file " + push.keyFile};
        }
        std::string key = text.str();
        while (!key.empty() && (key.back() == '\n' || key.back() == '\r')) {
            key.pop_back();
        }
        if (key.empty()) {
            return common::Error{"the push server key file " + push.keyFile + " is empty"};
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

common::Result<PushService> StartPush(const PushSettings& push, const std::shared_ptr<spdlog::logger>& log) {
    auto key = LoadPushKey(push);
    if (!key.ok()) {
        return common::Error{key.error()};
    }
    PushService service;
    if (key.value().empty()) {
        return service;
    }
    if (push.brokerUrl.empty()) {
        return common::Error{"a push server key is set but no broker: set KEYFINCH_BROKER_URL"};
    }
    auto broker = common::ParseBrokerUrl(push.brokerUrl);
    if (!broker.ok()) {
        return common::Error{broker.error()};
    }
    if (push.topics.empty()) {
        return common::Error{"a push server key is set but the topic list is empty"};
    }
    PushGatewayOptions options{.broker = broker.value(),
                               .username = push.brokerUsername,
                               .password = push.brokerPassword,
                               .caFile = push.brokerCaFile,
                               .ackTimeout = push.ackTimeout,
                               .maxPacketBytes = push.maxPacketBytes};
    service.gateway = std::make_unique<PushGateway>(options, log);
    if (auto started = service.gateway->Start(); !started.ok()) {
        return common::Error{started.error()};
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

// The settings with what "as many as the machine has" resolves to here.
ServeSettings Resolved(ServeSettings settings) {
    if (settings.threads <= 0) {
        settings.threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    }
    if (settings.work.passwordThreads <= 0) {
        // Each Argon2id check holds a core and much memory bandwidth for a while; a quarter of the
        // machine leaves the I/O threads their latency while sign-ins are flooded.
        settings.work.passwordThreads =
            static_cast<int>(std::max(1u, std::thread::hardware_concurrency() / 4));
    }
    return settings;
}

// The parts of a running service, as members in the order they are built, so they go in the
// reverse order. Each step returns the exit code to stop with when it fails, after logging why.
class CodeService {
public:
    explicit CodeService(const ServeSettings& settings)
        : settings_(Resolved(settings)), hasher_(settings_.passwordCost) {}

    std::optional<int> Start() {
        for (const auto& step : {&CodeService::OpenLogs, &CodeService::OpenStorage,
                                 &CodeService::StartSessions, &CodeService::StartPublicViews,
                                 &CodeService::StartPush, &CodeService::Listen, &CodeService::StartMetrics}) {
            if (auto stop = (this->*step)()) {
                return stop;
            }
        }
        return std::nullopt;
    }

    int Run() {
        http_->OnShutdown([] { sd_notify(0, "STOPPING=1"); });
        errorLog_->info("listening on {}{}", http_->BoundAddress(), http_->UsesTls() ? " (TLS)" : "");
        // systemd (Type=notify) starts what depends on the service now; nothing outside systemd.
        sd_notifyf(0, "READY=1\nSTATUS=listening on %s", http_->BoundAddress().c_str());
        const bool clean = http_->Run();
        metricsEndpoint_->Stop();
        dispatcher_->Stop();  // work still queued posts into the io_contexts, which must outlive it
        if (feeds_) {
            feeds_->Stop();  // the same for feeds still being built
        }
        if (announcer_) {
            announcer_->Stop();
        }
        if (push_.gateway) {
            // Answers the sends still waiting while their connections can still take the reply.
            push_.gateway->Stop();
        }
        if (webhooks_) {
            webhooks_->Stop();  // after the gateway: every accepted push has been handed over
        }
        errorLog_->info(clean ? "stopped" : "stopped with requests cut off");
        return clean ? 0 : 1;
    }

private:
    std::optional<int> OpenLogs() {
        errorLog_ = MakeServiceLog(settings_.log);
        if (!InitCrypto()) {
            errorLog_->critical("libsodium could not start");
            return 1;
        }
        RaiseOpenFileLimit(*errorLog_);
        std::string accessProblem;
        accessLog_ = MakeAccessLog(settings_.accessLogPath, accessProblem, accessFile_);
        if (!accessProblem.empty()) {
            errorLog_->critical("cannot open the access log {}: {}", settings_.accessLogPath, accessProblem);
            return 1;
        }
        return std::nullopt;
    }

    std::optional<int> OpenStorage() {
        // Found now, not as a 503 on every sign-in later.
        if (auto usable =
                CheckSqliteFile(settings_.database,
                                settings_.createDatabase ? DatabaseUse::MayCreate : DatabaseUse::MustExist,
                                /*writes=*/true);
            !usable.ok()) {
            errorLog_->critical("{}", usable.error());
            return kExitDatabaseUnusable;
        }
        // A connection for every thread that reads (I/O threads and both pools), so none waits for one.
        const int connections =
            settings_.threads + settings_.work.passwordThreads + settings_.work.writeThreads;
        auto store = OpenStore(settings_.database, connections, settings_.databaseTimeouts);
        if (!store.ok()) {
            errorLog_->critical("{}", EscapeForLog(store.error()));
            return 1;
        }
        storage_ = std::move(store).value();
        if (const auto notice = storage_->OpenNotice(); !notice.empty()) {
            errorLog_->warn("{}", notice);
        }
        storage_->ReportOutagesTo([errorLog = errorLog_, &metrics = metrics_](const std::string& line) {
            if (line.find(" unreachable, ") != std::string::npos) {
                metrics.DatabaseOutageBegan();
            }
            errorLog->warn("{}", EscapeForLog(line));
        });
        // The listener thread of a shared store keeps the cache alive through its callback, so the
        // cache is released only after that thread has been joined (when the store goes).
        cache_ = std::make_shared<EncodedCodeList>(*storage_);
        cache_->ReportRepairedTexts([errorLog = errorLog_](int id, const std::string& texts) {
            errorLog->warn("code {}: {} not valid UTF-8, sent with U+FFFD in place of the bad bytes", id,
                           texts);
        });
        if (auto loaded = cache_->Reload(); !loaded.ok()) {
            errorLog_->critical("cannot read the code list: {}", EscapeForLog(loaded.error()));
            return 1;
        }
        storage_->WatchCodeChanges([cache = cache_, errorLog = errorLog_] {
            if (auto reloaded = cache->Reload(); !reloaded.ok()) {
                errorLog->error("code list not refreshed after a change elsewhere: {}",
                                EscapeForLog(reloaded.error()));
            }
        });
        metrics_.WriteQueueFrom([&storage = *storage_] {
            const auto queue = storage.WriteQueue();
            return ServerMetrics::WriteQueueCounts{queue.waiting, queue.batches, queue.batchedWrites};
        });
        return std::nullopt;
    }

    std::optional<int> StartSessions() {
        sessions_.emplace(*storage_, clock_, hasher_, settings_.lifetimes, settings_.authCaches);
        sessions_->FollowChangesElsewhere();
        handler_.emplace(*storage_, clock_, *sessions_, *cache_, errorLog_, settings_.signIn);
        handler_->UseMetrics(metrics_);
        metrics_.TokenCacheFrom([&sessions = *sessions_] {
            const auto counts = sessions.TokenCache();
            return ServerMetrics::CacheCounts{counts.hits, counts.misses};
        });
        purge_.emplace(settings_.sessionPurgeInterval, [&sessions = *sessions_, errorLog = errorLog_] {
            if (auto purged = sessions.PurgeExpired(); !purged.ok()) {
                errorLog->warn("expired sessions not purged: {}", EscapeForLog(purged.error()));
            } else if (purged.value() > 0) {
                errorLog->info("purged {} expired session(s)", purged.value());
            }
        });
        return std::nullopt;
    }

    // The feeds, and the web page with its event stream: what players read without a session.
    std::optional<int> StartPublicViews() {
        if (settings_.publicFeeds) {
            handler_->EnableFeeds(
                feeds_.emplace(*cache_, clock_, settings_.publicUrl, settings_.feedCacheBytes));
            metrics_.FeedCacheFrom([&feeds = *feeds_] { return feeds.CachedBytes(); });
        }
        if (!settings_.web.enabled) {
            return std::nullopt;
        }
        auto loaded = WebFiles::Load(settings_.web.dir);
        if (!loaded.ok()) {
            errorLog_->critical("{} (--web-dir names the folder, --no-web switches the page off)",
                                EscapeForLog(loaded.error()));
            return kExitBadSettings;
        }
        handler_->EnableWeb(web_.emplace(std::move(loaded).value()));
        events_ = std::make_unique<EventHub>(*cache_, settings_.web.maxEventStreams, settings_.web.heartbeat);
        cache_->OnChanged([hub = events_.get()] { hub->ListChanged(); });
        // The cache (kept alive by the store's listener thread) stops telling the hub before the hub goes.
        forgetHub_ = {events_.get(), [cache = cache_](void*) { cache->OnChanged({}); }};
        handler_->EnableEvents(*events_);
        return std::nullopt;
    }

    // The push gateway and, behind it, the webhooks and the announcements of new codes.
    std::optional<int> StartPush() {
        auto push = server::StartPush(settings_.push, errorLog_);
        if (!push.ok()) {
            errorLog_->critical("{}", push.error());
            return 1;
        }
        push_ = std::move(push).value();
        PushSendRoute* route = push_.route.get();
        if (route == nullptr) {
            if (!settings_.autoPush.topic.empty()) {
                errorLog_->critical("--auto-push needs the push gateway: set a push server key and a broker");
                return kExitBadSettings;
            }
            return std::nullopt;
        }
        handler_->EnablePush(*route);
        auto opened = OpenDeliveryStore(settings_.database, settings_.databaseTimeouts);
        if (!opened.ok()) {
            errorLog_->critical("{}", EscapeForLog(opened.error()));
            return 1;
        }
        deliveries_ = std::move(opened).value();
        webhooks_ = std::make_unique<WebhookDispatcher>(*deliveries_, settings_.webhooks, errorLog_);
        route->OnAccepted(
            [dispatcher = webhooks_.get()](const PushMessage& message) { dispatcher->Deliver(message); });
        webhooks_->Start();
        metrics_.PushesAwaitingAckFrom([gateway = push_.gateway.get()] { return gateway->AwaitingAck(); });
        metrics_.WebhooksFrom([hooks = webhooks_.get()] {
            const auto counts = hooks->Tally();
            return ServerMetrics::WebhookCounts{counts.delivered, counts.retrying, counts.abandoned,
                                                counts.handedOver};
        });
        return StartAnnouncements(*route);
    }

    std::optional<int> StartAnnouncements(PushSendRoute& route) {
        const auto& topics = settings_.push.topics;
        const std::string& topic = settings_.autoPush.topic;
        if (topic.empty()) {
            return std::nullopt;
        }
        if (std::find(topics.begin(), topics.end(), topic) == topics.end()) {
            errorLog_->critical("--auto-push names {}, which is not one of the push topics",
                                EscapeForLog(topic));
            return kExitBadSettings;
        }
        announcer_ = std::make_unique<CodeAnnouncer>(*deliveries_, route, settings_.autoPush,
                                                     settings_.push.ackTimeout, errorLog_);
        handler_->OnCodeAdded([wake = announcer_.get()] { wake->Wake(); });
        announcer_->Start();
        errorLog_->info("announcing new codes on topic {}", topic);
        return std::nullopt;
    }

    std::optional<int> Listen() {
        dispatcher_.emplace(*handler_, settings_.work, settings_.databaseTimeouts.writeWait);
        http_.emplace(settings_, *dispatcher_, accessLog_, errorLog_);
        if (auto listening = http_->Listen(); !listening.ok()) {
            errorLog_->critical("{}", listening.error());
            return 1;
        }
        http_->OnHangup([&http = *http_, accessFile = accessFile_, errorLog = errorLog_,
                         path = settings_.accessLogPath] {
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
        http_->UseMetrics(metrics_);
        return std::nullopt;
    }

    std::optional<int> StartMetrics() {
        metricsEndpoint_.emplace(metrics_);
        if (settings_.metricsListen.empty()) {
            return std::nullopt;
        }
        ServeSettings address;
        if (!ParseListenAddress(settings_.metricsListen, address)) {
            errorLog_->critical("--metrics-listen wants HOST:PORT, got {}",
                                EscapeForLog(settings_.metricsListen));
            return kExitBadSettings;
        }
        if (auto listening = metricsEndpoint_->Start(address.listenHost, address.listenPort);
            !listening.ok()) {
            errorLog_->critical("{}", listening.error());
            return 1;
        }
        errorLog_->info("metrics on http://{}/metrics", metricsEndpoint_->BoundAddress());
        return std::nullopt;
    }

    const ServeSettings settings_;
    std::shared_ptr<spdlog::logger> errorLog_;
    std::shared_ptr<ReopenableFileSink> accessFile_;  // set when the access log is a file (SIGHUP reopens it)
    std::shared_ptr<spdlog::logger> accessLog_;
    std::unique_ptr<Store> storage_;
    ServerMetrics metrics_;
    std::shared_ptr<EncodedCodeList> cache_;
    SystemUtcClock clock_;
    PasswordHasher hasher_;
    std::optional<SessionService> sessions_;
    std::optional<ApiHandler> handler_;
    std::optional<PublicFeeds> feeds_;
    std::optional<WebFiles> web_;
    std::unique_ptr<EventHub> events_;
    std::unique_ptr<void, std::function<void(void*)>> forgetHub_{nullptr, [](void*) {}};
    PushService push_;
    std::unique_ptr<DeliveryStore> deliveries_;
    std::unique_ptr<WebhookDispatcher> webhooks_;
    std::unique_ptr<CodeAnnouncer> announcer_;
    std::optional<PeriodicTask> purge_;
    std::optional<RequestDispatcher> dispatcher_;
    std::optional<HttpServer> http_;
    std::optional<MetricsEndpoint> metricsEndpoint_;
};

}  // namespace

int Serve(const ServeSettings& settings) {
    CodeService service(settings);
    if (const auto stop = service.Start()) {
        return *stop;
    }
    return service.Run();
}

}  // namespace server
