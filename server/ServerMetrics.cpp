/*
 * Counts replies, latencies and events in relaxed atomics and writes them out as Prometheus text.
 * The route labels are fixed at construction, and a label's index in routes_ is also its row in
 * requests_. Counting methods find their slot and add to it; Render loads the slots and calls the
 * registered functions for figures kept elsewhere. The loads are separate, so a request that ends
 * during a scrape may show in one family and not yet in another.
 */
#include "server/ServerMetrics.h"

#include <fmt/format.h>

#include <algorithm>

#include "server/ApiHandler.h"

namespace server {
namespace {

constexpr std::string_view kOtherRoute = "other";

// Each path pattern of the route table once, in its order, then "other".
std::vector<std::string_view> RouteLabels() {
    std::vector<std::string_view> labels;
    for (const Route& route : ApiHandler::Routes()) {
        // "/codes" has a GET and a POST row. Listed twice, its second label would never be
        // counted, as the search in RequestDone stops at the first.
        if (std::find(labels.begin(), labels.end(), route.pattern) == labels.end()) {
            labels.push_back(route.pattern);
        }
    }
    labels.push_back(kOtherRoute);
    return labels;
}

// The help and type lines of one metric family.
void Family(std::string& out, std::string_view name, std::string_view type, std::string_view help) {
    // The format wants these lines once per name, ahead of the samples, so labelled families call
    // this before their loop.
    out += fmt::format("# HELP {} {}\n# TYPE {} {}\n", name, help, name, type);
}

// A family of one sample without labels.
template <typename Value>
void Single(std::string& out, std::string_view name, std::string_view type, std::string_view help,
            Value value) {
    Family(out, name, type, help);
    out += fmt::format("{} {}\n", name, value);
}

}  // namespace

// routes_ is declared before requests_ and so is ready when its size is read. Atomics can be
// neither copied nor moved, so requests_ gets its full size here and cannot grow later.
ServerMetrics::ServerMetrics()
    : routes_(RouteLabels()),
      requests_(routes_.size()),
      startedAt_(std::chrono::duration_cast<std::chrono::seconds>(
                     std::chrono::system_clock::now().time_since_epoch())
                     .count()) {}

std::string_view ServerMetrics::RouteOf(std::string_view path) {
    // "/codes/12" counts under "/codes/{id}", so ids do not multiply the labels. The lookup
    // ignores parts: a path whose part is off keeps its own label.
    const std::string_view pattern = PatternOf(ApiHandler::Routes(), path);
    return pattern.empty() ? kOtherRoute : pattern;
}

void ServerMetrics::RequestDone(std::string_view path, int status, std::chrono::microseconds took) {
    const std::string_view route = RouteOf(path);
    // The search cannot miss: RouteOf returns a pattern of the table or "other", and routes_ holds
    // them all.
    const auto at =
        static_cast<std::size_t>(std::find(routes_.begin(), routes_.end(), route) - routes_.begin());
    // Status 404 goes to slot 304. One outside 100 to 599 has no slot and is left out here, but
    // its latency still counts below.
    if (status >= 100 && status < 100 + kStatuses) {
        requests_[at][static_cast<std::size_t>(status - 100)].fetch_add(1, std::memory_order_relaxed);
    }
    const double seconds = static_cast<double>(took.count()) / 1e6;
    // Finds the first bound not below the time, as `le` includes its bound: 3 ms falls in slot 3
    // (0.005), and so does exactly 5 ms. At 7 s no bound is found, which gives the extra slot at
    // the end.
    const auto bucket = static_cast<std::size_t>(std::lower_bound(kBuckets.begin(), kBuckets.end(), seconds) -
                                                 kBuckets.begin());
    latency_[bucket].fetch_add(1, std::memory_order_relaxed);
    // A negative time counts as 0; converted to unsigned, it would add a huge number to the sum.
    latencyMicros_.fetch_add(static_cast<std::uint64_t>(std::max<std::int64_t>(0, took.count())),
                             std::memory_order_relaxed);
}

void ServerMetrics::SecurityEvent(std::string_view event) {
    const auto at = std::find(kEvents.begin(), kEvents.end(), event);
    // A name that is not in kEvents is dropped silently, so a new event needs an entry there to be
    // counted.
    if (at != kEvents.end()) {
        events_[static_cast<std::size_t>(at - kEvents.begin())].fetch_add(1, std::memory_order_relaxed);
    }
}

void ServerMetrics::PushSendDone(int status) {
    // These indexes follow the order of kPushResults in Render: 204 gives 0, 401 gives 1, 503
    // gives 2 and 400 gives 3. Change both together.
    const std::size_t result = status >= 200 && status < 300 ? 0 : status == 401 ? 1 : status == 503 ? 2 : 3;
    pushSends_[result].fetch_add(1, std::memory_order_relaxed);
}

// The registered functions are plain members without a lock, so they must be set before scraping
// starts, and what they use must live as long as scrapes can come.
std::string ServerMetrics::Render() const {
    std::string out;
    Family(out, "keyfinch_http_requests_total", "counter", "Replies sent, by route and status.");
    for (std::size_t r = 0; r < routes_.size(); ++r) {
        for (int s = 0; s < kStatuses; ++s) {
            const auto count = requests_[r][static_cast<std::size_t>(s)].load(std::memory_order_relaxed);
            // Each label has 500 slots, nearly all unused, so a series appears only with its first
            // reply.
            if (count > 0) {
                out += fmt::format("keyfinch_http_requests_total{{route=\"{}\",status=\"{}\"}} {}\n",
                                   routes_[r], s + 100, count);
            }
        }
    }
    Family(out, "keyfinch_http_request_duration_seconds", "histogram",
           "Time from a request's first byte to its reply's last.");
    std::uint64_t cumulative = 0;
    for (std::size_t b = 0; b < kBuckets.size(); ++b) {
        // Each slot holds only its own bucket's requests, but the format wants running totals:
        // slots of 2, 1 and 0 are written as 2, 3 and 3.
        cumulative += latency_[b].load(std::memory_order_relaxed);
        out += fmt::format("keyfinch_http_request_duration_seconds_bucket{{le=\"{}\"}} {}\n", kBuckets[b],
                           cumulative);
    }
    cumulative += latency_.back().load(std::memory_order_relaxed);
    out += fmt::format("keyfinch_http_request_duration_seconds_bucket{{le=\"+Inf\"}} {}\n", cumulative);
    out += fmt::format("keyfinch_http_request_duration_seconds_sum {}\n",
                       static_cast<double>(latencyMicros_.load(std::memory_order_relaxed)) / 1e6);
    // Uses the total already summed rather than a new load, so that it equals the +Inf bucket even
    // while requests are being counted.
    out += fmt::format("keyfinch_http_request_duration_seconds_count {}\n", cumulative);

    // A source that is not set reads as 0, so the family is still written.
    Single(out, "keyfinch_http_open_connections", "gauge", "Client connections open now.",
           openConnections_ ? openConnections_() : 0);
    const BodyBudgetCounts bodies = bodyBudget_ ? bodyBudget_() : BodyBudgetCounts{};
    Single(out, "keyfinch_http_body_budget_bytes", "gauge",
           "Bytes of large request bodies being read now (bounded by --body-budget-bytes).", bodies.used);
    Single(out, "keyfinch_http_body_waiters", "gauge",
           "Connections waiting for a share of that budget before reading their body.", bodies.waiting);
    Single(out, "keyfinch_feed_cache_bytes", "gauge",
           "Bytes the public feeds kept for reuse hold now (bounded by --feed-cache-bytes).",
           feedCache_ ? feedCache_() : 0);

    Family(out, "keyfinch_security_events_total", "counter",
           "Security log lines by event: failed and locked sign-ins, reused refresh tokens, refused admin "
           "routes, wrong push keys.");
    // Events are written at 0 too, so each series exists before its first event.
    for (std::size_t e = 0; e < kEvents.size(); ++e) {
        out += fmt::format("keyfinch_security_events_total{{event=\"{}\"}} {}\n", kEvents[e],
                           events_[e].load(std::memory_order_relaxed));
    }
    Family(out, "keyfinch_token_cache_lookups_total", "counter",
           "Access tokens checked, by whether memory knew them (hit) or the database was asked (miss).");
    const CacheCounts tokens = tokenCache_ ? tokenCache_() : CacheCounts{};
    out += fmt::format("keyfinch_token_cache_lookups_total{{result=\"hit\"}} {}\n", tokens.hits);
    out += fmt::format("keyfinch_token_cache_lookups_total{{result=\"miss\"}} {}\n", tokens.misses);
    Family(out, "keyfinch_push_sends_total", "counter", "POST /push/send answers by result.");
    constexpr std::array<std::string_view, 4> kPushResults{"accepted", "refused", "unavailable", "invalid"};
    for (std::size_t r = 0; r < kPushResults.size(); ++r) {
        out += fmt::format("keyfinch_push_sends_total{{result=\"{}\"}} {}\n", kPushResults[r],
                           pushSends_[r].load(std::memory_order_relaxed));
    }
    // Here an unset source leaves the whole family out instead of showing 0; the webhook families
    // below do the same.
    if (pushesAwaitingAck_) {
        Family(out, "keyfinch_push_awaiting_ack", "gauge",
               "Pushes published to the broker whose acknowledgement has not come yet.");
        out += fmt::format("keyfinch_push_awaiting_ack {}\n", pushesAwaitingAck_());
    }
    // Called once, so that the three figures below come from the same reading.
    const WriteQueueCounts writes = writeQueue_ ? writeQueue_() : WriteQueueCounts{};
    Single(out, "keyfinch_write_queue_depth", "gauge", "Code changes waiting for the database's next batch.",
           writes.waiting);
    Single(out, "keyfinch_write_batches_total", "counter", "Transactions that wrote a batch of code changes.",
           writes.batches);
    Single(out, "keyfinch_write_batched_changes_total", "counter",
           "Code changes written in those batches (divided by the batches: the mean batch size).",
           writes.batchedWrites);
    if (webhooks_) {
        const WebhookCounts hooks = webhooks_();
        Family(out, "keyfinch_webhook_attempts_total", "counter",
               "Webhook delivery attempts by outcome; abandoned ones mark their webhook failing.");
        out += fmt::format("keyfinch_webhook_attempts_total{{result=\"delivered\"}} {}\n", hooks.delivered);
        out += fmt::format("keyfinch_webhook_attempts_total{{result=\"retrying\"}} {}\n", hooks.retrying);
        out += fmt::format("keyfinch_webhook_attempts_total{{result=\"abandoned\"}} {}\n", hooks.abandoned);
        Single(out, "keyfinch_webhook_handed_over", "gauge",
               "Accepted pushes not yet written to the webhook delivery queue.", hooks.handedOver);
    }
    Single(out, "keyfinch_database_outages_total", "counter", "Times the database became unreachable.",
           databaseOutages_.load(std::memory_order_relaxed));
    Single(out, "keyfinch_start_time_seconds", "gauge",
           "When the server started, in seconds since the epoch.", startedAt_);
    return out;
}

}  // namespace server
