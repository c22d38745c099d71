#pragma once
// The public feeds of the code list (GET /feed.json and /feed.atom), built from the code list
// cache's current list and kept per format and query until the list changes or, for a feed
// without expired codes, until the next of its codes expires. Thread-safe.
#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "server/Clock.h"
#include "server/CodeListCache.h"
#include "server/FeedWriter.h"
#include "server/Problem.h"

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

class PublicFeeds {
public:
    // `publicUrl` is the service's public address ("https://codes.example.org"), or empty: it
    // makes the feeds' self links, and is never taken from a request.
    PublicFeeds(CodeListCache& codes, const Clock& clock, std::string publicUrl);

    // `target` is the request target (path and query).
    Outcome<std::shared_ptr<const FeedDocument>> Get(FeedFormat format, std::string_view target);

private:
    struct Entry {
        std::uint64_t version = 0;
        kf::DateTime validUntil{};
        std::shared_ptr<const FeedDocument> document;
    };
    std::shared_ptr<const FeedDocument> Build(FeedFormat format, std::string_view target,
                                              const FeedFilter& filter, const CodeListReply& list,
                                              kf::DateTime now, kf::DateTime& validUntil) const;

    static constexpr std::size_t kMaxEntries = 256;  // distinct queries kept; then the cache starts over

    CodeListCache& codes_;
    const Clock& clock_;
    std::string publicUrl_;
    std::mutex lock_;
    std::map<std::string, Entry, std::less<>> entries_;
};

}  // namespace server
