#pragma once
// Every tunable of the code service in one place, with the defaults a production run uses. Filled
// from the command line once at start and then only read, so any thread may read it.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/PushTopics.h"
#include "server/ServiceLog.h"

namespace server {

// Argon2id work factor for stored passwords. Minimum exists for tests only: it makes a login cheap
// enough to run thousands under a sanitizer, and must never be used for real accounts.
enum class PasswordCost { Minimum, Interactive, Moderate };

struct SessionLifetimes {
    std::chrono::seconds access{20 * 60};
    std::chrono::seconds refresh{14 * 24 * 60 * 60};
};

// How long accepted access tokens and verified passwords are remembered in memory (zero: not at
// all). Every change that ends a token drops it at once; the lifetime bounds how long a change the
// process was not told about could go unseen.
struct AuthCacheSettings {
    std::chrono::seconds tokens{5};
    std::chrono::seconds credentials{60};
};

struct ConnectionLimits {
    std::size_t maxHeaderBytes = 8 * 1024;
    std::size_t maxBodyBytes = 64 * 1024;
    // Bodies larger than smallBodyBytes are read only while all such bodies being read together
    // stay within bodyBudgetBytes; the others wait their turn (within readTimeout).
    std::size_t smallBodyBytes = 4 * 1024;
    std::size_t bodyBudgetBytes = 32 * 1024 * 1024;
    // Time allowed to receive one whole request, including the wait for it on a kept-alive
    // connection; a client that dribbles bytes or goes quiet is cut off after this.
    std::chrono::seconds readTimeout{30};
    std::chrono::seconds writeTimeout{30};
    // How long a closing TLS connection waits for the client's close_notify.
    std::chrono::seconds tlsCloseTimeout{2};
    // After SIGTERM/SIGINT, how long requests already under way may take before the server stops anyway.
    std::chrono::seconds shutdownGrace{10};
};

// Work kept off the I/O threads: password checks and database changes each run on a bounded pool
// with a bounded queue, and a request that finds its queue full is answered 503 at once.
struct WorkLimits {
    int passwordThreads = 0;         // 0: a quarter of the hardware threads, at least one (resolved by serve)
    std::size_t passwordQueue = 16;  // a sign-in waits for at most this many checks before its own
    // A code change only passes through here on its way to the store's writer, but a sign-in waits
    // here for its session's commit: enough of them wait together to share one commit.
    int writeThreads = 8;
    // Room for a burst of sign-ins, one per connection (a sign-in whose password was verified
    // recently is a write only); the time a change may wait here is bounded by writeWait anyway.
    std::size_t writeQueue = 2048;
};

// Sign-ins per (account name, client address) pair: failed ones, and, much higher, new sessions.
struct SignInLimits {
    int failures = 10;
    std::chrono::seconds failureWindow{5 * 60};
    int sessions = 600;
    std::chrono::seconds sessionWindow{60};
};

// POST /push/send and the broker behind it. Off unless a push server key is configured.
struct PushSettings {
    std::string keyFile;  // the key's file (--push-key-file); else KEYFINCH_PUSH_SERVER_KEY
    std::vector<std::string> topics = common::PushTopicNames();
    std::string brokerUrl;  // mqtt://HOST:PORT or mqtts://HOST:PORT
    std::string brokerUsername;
    std::string brokerPassword;  // from KEYFINCH_BROKER_PASSWORD only; never logged
    std::string brokerCaFile;    // mqtts: trusted certificates; empty: the system's
    std::chrono::milliseconds ackTimeout{5000};
    // The largest packet the broker takes, for a broker that does not announce it (MQTT 5 brokers
    // do, in their CONNACK); the smaller of the two holds. 0: none beyond the broker's.
    std::size_t maxPacketBytes = 0;
};

// Deliveries of accepted pushes to webhooks: each failed attempt waits twice as long as the one
// before (from `firstRetry`, at most `longestWait`) until `retryWindow` after the push, when the
// delivery is given up and its webhook marked failing. Up to `parallelAttempts` deliveries are
// attempted at once, one at a time per webhook, so a receiver that hangs holds up only its own.
struct WebhookSettings {
    std::chrono::milliseconds firstRetry{10'000};
    std::chrono::milliseconds longestWait{60 * 60 * 1000};
    std::chrono::milliseconds retryWindow{24 * 60 * 60 * 1000};
    std::chrono::milliseconds connectTimeout{5000};
    std::chrono::milliseconds attemptTimeout{10'000};
    int parallelAttempts = 8;
};

// Announcing each new code on a push topic. "{reward}" and "{game}" in the texts stand for the
// code's own.
struct AutoPushSettings {
    std::string topic;  // empty: off
    std::string title = "New Code!";
    std::string body = "{reward} for {game}";
};

// Bounds on waiting for a database server, so that one that is down or stuck fails requests
// quickly (503) instead of holding them.
struct DatabaseTimeouts {
    std::chrono::seconds connect{5};
    std::chrono::milliseconds statement{10'000};
    // The longest a change waits for the database (time in the write queue included) before it is
    // answered 503, e.g. while another process holds the SQLite write lock.
    std::chrono::milliseconds writeWait{5000};
};

// The web page (GET / and its files) and the event stream that keeps open pages live (GET /events).
struct WebSettings {
    bool enabled = true;  // --no-web: neither the page nor the stream
    std::string dir;      // the page's files; empty: the installed folder, else the source tree's
    std::size_t maxEventStreams = 10'000;  // more at once are answered 503
    // A comment line this often keeps proxies from closing a quiet stream, and finds clients gone.
    std::chrono::seconds heartbeat{25};
};

struct ServeSettings {
    std::string listenHost = "127.0.0.1";
    std::uint16_t listenPort = 8080;
    int threads = 0;  // 0: one per hardware thread
    std::string database = "sqlite:keyfinch.db";
    bool createDatabase = false;  // serve may create a missing SQLite file only when told to
    std::string tlsCertFile;      // both set: HTTPS only
    std::string tlsKeyFile;
    std::string accessLogPath = "-";  // "-" standard output, "off" none, else a file
    SessionLifetimes lifetimes;
    AuthCacheSettings authCaches;
    ConnectionLimits limits;
    PasswordCost passwordCost = PasswordCost::Interactive;
    PushSettings push;
    WebhookSettings webhooks;
    AutoPushSettings autoPush;
    DatabaseTimeouts databaseTimeouts;
    bool publicFeeds = true;  // GET /feed.json and /feed.atom without a session
    // The bytes the feeds kept for reuse may hold together; the least recently used go first.
    std::size_t feedCacheBytes = std::size_t{32} << 20;
    std::string publicUrl;  // the service's public address, for the feeds' self links
    WebSettings web;
    WorkLimits work;
    SignInLimits signIn;
    // Reverse proxies (canonical addresses) whose X-Forwarded-For names the client.
    std::vector<std::string> trustedProxies;
    // How often sessions whose refresh token has expired are deleted.
    std::chrono::seconds sessionPurgeInterval{60};
    LogOptions log;
    std::string metricsListen;  // HOST:PORT of GET /metrics; empty: no metrics
};

}  // namespace server
