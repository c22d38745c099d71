#pragma once
// The public feeds of the code list (GET /feed.json and /feed.atom), built from the code list
// cache's current list.
#include <cstdint>
#include <ctime>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "server/EncodedCodeList.h"
#include "server/FeedWriter.h"
#include "server/Problem.h"
#include "server/UtcClock.h"
#include "server/WorkPool.h"

namespace server {

enum class FeedFormat { Json, Atom };

struct FeedDocument {
    std::string body;
    std::string etag;         // quoted strong validator: the hash of `body`
    std::string contentType;  // with the charset
    std::time_t lastModified = 0;
    std::string gzipBody;  // `body` gzip-coded, empty when that failed
    std::string gzipEtag;  // its own validator
};

// The filter a feed's query asks for: "game" and "platform" (percent-encoded texts, compared as
// stored) and "live" ("1"/"true" or "0"/"false"); other parameters are ignored, so links that
// carry tracking parameters still work. A malformed query names what is wrong.
Outcome<FeedFilter> ParseFeedQuery(std::string_view query);
// The one query that stands for a filter ("game=...&platform=...&live=1", members left out when
// not asked for; empty for the whole feed): every query asking for the same feed has it.
std::string CanonicalFeedQuery(const FeedFilter& filter);

// Kept feeds are keyed by format and filter (never by the raw query, so parameters a feed ignores
// cannot make new entries), bounded by their bytes (the least recently used go first), and
// dropped when the list changes or, for a live feed, when the next of its codes expires. A feed
// without any code is not kept: it is built from an index of the list (by game and platform,
// made once per list) for the cost of a look-up. A feed of more than a few codes is built on one
// background thread of its own, once for all who wait for it; more than a few such builds
// waiting are answered busy. So a flood of distinct filters never holds the I/O threads nor
// fills the memory. Thread-safe.
class PublicFeeds {
public:
    using Done = std::function<void(Outcome<std::shared_ptr<const FeedDocument>>)>;

    // `publicUrl` is the service's public address ("https://codes.example.org"), or empty: it
    // makes the feeds' self links, and is never taken from a request.
    // `cacheBytes` bounds what the kept feeds hold together.
    PublicFeeds(EncodedCodeList& codes, const UtcClock& clock, std::string publicUrl, std::size_t cacheBytes);
    ~PublicFeeds();
    PublicFeeds(const PublicFeeds&) = delete;
    PublicFeeds& operator=(const PublicFeeds&) = delete;

    // `target` is the request target (path and query). `done` is called exactly once: at once on
    // this thread, or later on the builder thread.
    void Get(FeedFormat format, std::string_view target, Done done);
    // Builds still queued are finished and answered; later ones are answered busy.
    void Stop();
    // What the kept feeds hold, in bytes (a gauge of the metrics).
    std::size_t CachedBytes() const;

private:
    // The list's codes newest discovery first (ties: newest id first), as positions into its
    // codes, and the same positions per game and per platform.
    struct Index {
        std::uint64_t version = 0;
        std::vector<std::uint32_t> newestFirst;
        std::map<std::string, std::vector<std::uint32_t>, std::less<>> byGame;
        std::map<std::string, std::vector<std::uint32_t>, std::less<>> byPlatform;
    };
    struct Entry {
        std::uint64_t version = 0;
        common::DateTime validUntil{};
        std::shared_ptr<const FeedDocument> document;
        std::list<std::string>::iterator use;  // its place in uses_
    };

    std::shared_ptr<const Index> IndexOf(const std::shared_ptr<const CodeListReply>& list);
    // The positions a filter's codes are among: those of its game, else of its platform, else all.
    static const std::vector<std::uint32_t>& CandidatesOf(const Index& index, const FeedFilter& filter);
    // The codes that pass `filter` at `now`, in feed order; `validUntil` and `lastModified` say
    // when the live filter changes what passes, and when it last did.
    static std::vector<StoredCode> Select(const CodeListReply& list, const Index& index,
                                          const FeedFilter& filter, common::DateTime now,
                                          common::DateTime& validUntil, std::time_t& lastModified);
    std::shared_ptr<const FeedDocument> Write(FeedFormat format, const std::string& path,
                                              const std::string& query, const std::vector<StoredCode>& items,
                                              std::time_t lastModified) const;
    void Keep(const std::string& key, std::uint64_t version, common::DateTime validUntil,
              std::shared_ptr<const FeedDocument> document);
    std::shared_ptr<const FeedDocument> FindKept(const std::string& key, std::uint64_t version,
                                                 common::DateTime now);
    // Builds the feed of `key` on the builder thread and answers everyone waiting for it.
    void BuildInBackground(FeedFormat format, std::string key, std::string path, std::string query,
                           FeedFilter filter);

    static constexpr std::size_t kInlineItems = 64;  // a feed this small is built at once
    static constexpr std::size_t kQueuedBuilds = 8;

    EncodedCodeList& codes_;
    const UtcClock& clock_;
    std::string publicUrl_;
    const std::size_t cacheBytes_;

    mutable std::mutex lock_;
    std::uint64_t version_ = 0;  // the list version the kept feeds were built from
    std::map<std::string, Entry, std::less<>> entries_;
    std::list<std::string> uses_;  // keys, most recently used first
    std::size_t bytes_ = 0;
    std::map<std::string, std::vector<Done>, std::less<>> building_;  // key -> who waits for it
    std::mutex indexLock_;  // held while an index is made, so it is made once
    std::shared_ptr<const Index> index_;

    WorkPool builder_;  // last: its thread uses everything above
};

}  // namespace server
