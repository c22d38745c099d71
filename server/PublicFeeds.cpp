/*
 * Answers feed requests from a cache of finished documents, building the missing ones from the
 * current code list. Get parses the query into a filter, rewrites it in one canonical form and
 * uses format plus that form as the key for both the kept feeds and the builds under way. On a
 * miss, an index of the list yields the candidate codes; a small set is selected, written and kept
 * on the calling thread, a larger one on the builder thread, which then answers everyone waiting
 * for that key. The list's version ties index, kept feeds and list together, so a new list makes
 * the older ones stale. One mutex guards the cache and the waiters, another the making of the
 * index.
 */
#include "server/PublicFeeds.h"

#include "server/CodeListReplies.h"
#include "server/Gzip.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <cctype>

namespace server {
namespace {

// Decodes form style: a plus becomes a space and "%41" becomes "A" (4 * 16 + 1 = 65). A percent
// sign without two hex digits after it fails the whole text. The result may hold any byte, as
// UTF-8 is not checked.
std::optional<std::string> PercentDecoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%') {
            // Both digits must exist before they are read: in "%4" the size is 2, and 0 + 2 >= 2
            // ends the decoding.
            if (i + 2 >= text.size()) {
                return std::nullopt;
            }
            const auto hex = [](char h) -> int {
                if (h >= '0' && h <= '9')
                    return h - '0';
                if (h >= 'a' && h <= 'f')
                    return h - 'a' + 10;
                if (h >= 'A' && h <= 'F')
                    return h - 'A' + 10;
                return -1;
            };
            const int high = hex(text[i + 1]);
            const int low = hex(text[i + 2]);
            if (high < 0 || low < 0) {
                return std::nullopt;
            }
            out += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

std::string Quoted(std::string_view name) {
    return "query parameter \"" + std::string(name) + "\"";
}

std::time_t UnixSeconds(common::DateTime time) {
    return static_cast<std::time_t>(
        std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count());
}

// A 16-byte unkeyed hash of the body as 32 hex digits between quotes, so equal bodies get equal
// validators, whichever instance built them.
std::string Etag(std::string_view body) {
    std::array<unsigned char, 16> hash{};
    crypto_generichash(hash.data(), hash.size(), reinterpret_cast<const unsigned char*>(body.data()),
                       body.size(), nullptr, 0);
    // Two digits per byte plus the terminating zero that sodium_bin2hex writes.
    std::array<char, hash.size() * 2 + 1> hex{};
    sodium_bin2hex(hex.data(), hex.size(), hash.data(), hash.size());
    return std::string("\"") + hex.data() + "\"";
}

}  // namespace

// Takes the query one pair at a time. If a name comes twice, the last value wins; "game" without
// "=" asks for the empty game text, which is not the same as leaving game out, while "live"
// without a value is refused.
Outcome<FeedFilter> ParseFeedQuery(std::string_view query) {
    FeedFilter filter;
    while (!query.empty()) {
        const auto amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
        const auto equals = pair.find('=');
        const std::string_view name = pair.substr(0, equals);
        const std::string_view raw =
            equals == std::string_view::npos ? std::string_view{} : pair.substr(equals + 1);
        // Checked before decoding, so a broken escape in an ignored parameter does no harm. Names
        // are compared as sent: an escaped spelling of "game" counts as some other parameter.
        if (name != "game" && name != "platform" && name != "live") {
            continue;
        }
        auto value = PercentDecoded(raw);
        if (!value) {
            return Failure{Problem::InvalidField, Quoted(name) + " is not percent-encoded correctly"};
        }
        if (name == "live") {
            if (*value == "1" || *value == "true") {
                filter.liveOnly = true;
            } else if (*value == "0" || *value == "false") {
                filter.liveOnly = false;
            } else {
                return Failure{Problem::InvalidField, Quoted(name) + " must be 1 or 0"};
            }
        } else {
            (name == "game" ? filter.game : filter.platform) = std::move(*value);
        }
    }
    return filter;
}

// The order is fixed and live=0 is left out like an absent one, so "live=0&platform=x&game=A+B"
// and "game=A%20B&platform=x" both give "game=A%20B&platform=x" and share one cache entry.
std::string CanonicalFeedQuery(const FeedFilter& filter) {
    // Percent-encodes all but the unreserved characters, so the query reads back as it was meant.
    const auto encoded = [](std::string_view text) {
        std::string out;
        // Unsigned, because isalnum needs a non-negative value and the shift below indexes a
        // table: byte 0xC3 gives digits 12 and 3, written "%C3".
        for (const unsigned char c : text) {
            if (std::isalnum(c) != 0 || c == '-' || c == '.' || c == '_' || c == '~') {
                out += static_cast<char>(c);
            } else {
                static constexpr char kHex[] = "0123456789ABCDEF";
                out += '%';
                out += kHex[c >> 4];
                out += kHex[c & 0xF];
            }
        }
        return out;
    };
    std::string query;
    const auto add = [&](std::string_view name, std::string_view value) {
        query += query.empty() ? "" : "&";
        query += name;
        query += '=';
        query += value;
    };
    if (filter.game) {
        add("game", encoded(*filter.game));
    }
    if (filter.platform) {
        add("platform", encoded(*filter.platform));
    }
    if (filter.liveOnly) {
        add("live", "1");
    }
    return query;
}

PublicFeeds::PublicFeeds(EncodedCodeList& codes, const UtcClock& clock, std::string publicUrl,
                         std::size_t cacheBytes)
    : codes_(codes),
      clock_(clock),
      publicUrl_(std::move(publicUrl)),
      cacheBytes_(cacheBytes),
      builder_(1, kQueuedBuilds, /*background=*/true) {
    // Write appends a path that begins with a slash, so trailing ones here would double it in the
    // self link.
    while (!publicUrl_.empty() && publicUrl_.back() == '/') {
        publicUrl_.pop_back();
    }
}

// Ends the builder's work while the members its jobs use still exist.
PublicFeeds::~PublicFeeds() {
    Stop();
}

void PublicFeeds::Stop() {
    builder_.Stop();
}

std::size_t PublicFeeds::CachedBytes() const {
    std::lock_guard lock(lock_);
    return bytes_;
}

// Tries the cheapest way first: the kept feed, then a build on this thread, then joining or
// queueing a background build. The early answers are all given without holding lock_.
void PublicFeeds::Get(FeedFormat format, std::string_view target, Done done) {
    const auto question = target.find('?');
    const std::string path(target.substr(0, question));
    auto filter =
        ParseFeedQuery(question == std::string_view::npos ? std::string_view{} : target.substr(question + 1));
    if (!filter.ok()) {
        return done(filter.failure());
    }
    // One snapshot serves the look-up, the index and the build, so positions in the index match
    // this list even if it is replaced meanwhile.
    const auto list = codes_.Current();
    if (!list) {
        return done(Failure{Problem::StoreFailure, "the code list could not be loaded"});
    }
    const common::DateTime now = clock_.Now();
    std::string query = CanonicalFeedQuery(filter.value());
    std::string key = std::string(format == FeedFormat::Json ? "json?" : "atom?") + query;
    if (auto kept = FindKept(key, list->version, now)) {
        return done(std::move(kept));
    }
    // A small feed costs less to build than to hand over to the builder.
    const auto index = IndexOf(list);
    common::DateTime validUntil = common::MaxDateTime();
    std::time_t lastModified = list->published;
    const FeedFilter& asked = filter.value();
    // Counts candidates, not matches: a game with 100 codes goes to the builder even if the
    // platform then leaves 3, because all 100 must be looked at.
    if (CandidatesOf(*index, asked).size() <= kInlineItems) {
        const auto items = Select(*list, *index, asked, now, validUntil, lastModified);
        auto document = Write(format, path, query, items, lastModified);
        if (!items.empty()) {
            Keep(key, list->version, validUntil, document);
        }
        return done(std::move(document));
    }
    {
        std::lock_guard lock(lock_);
        // Only the request that creates the entry submits a build; the others add their callback
        // to it. Checking and adding under one lock keeps a callback from landing in an entry that
        // was already answered.
        auto [waiting, first] = building_.try_emplace(key);
        waiting->second.push_back(std::move(done));
        if (!first) {
            return;  // answered by the build already on its way
        }
    }
    // The key is copied, not moved, since it is needed below if the pool refuses the job.
    const bool queued = builder_.TrySubmit([this, format, key, path, query = std::move(query), asked] {
        BuildInBackground(format, key, path, query, asked);
    });
    if (!queued) {
        std::vector<Done> waiting;
        {
            // Other requests may have joined since the entry was made. With no build coming, all
            // of them are taken out and answered busy, and the next request for this key can try
            // again.
            std::lock_guard lock(lock_);
            auto node = building_.extract(key);
            waiting = std::move(node.mapped());
        }
        for (auto& answer : waiting) {
            answer(Failure{Problem::Busy, {}});
        }
    }
}

void PublicFeeds::BuildInBackground(FeedFormat format, std::string key, std::string path, std::string query,
                                    FeedFilter filter) {
    // Stands as the answer if the list is missing, so every path below leaves something to tell
    // the waiters.
    Outcome<std::shared_ptr<const FeedDocument>> outcome =
        Failure{Problem::StoreFailure, "the code list could not be loaded"};
    try {
        // Takes the list and the time anew, since both may have changed while the job was queued.
        if (const auto list = codes_.Current()) {
            const common::DateTime now = clock_.Now();
            common::DateTime validUntil = common::MaxDateTime();
            std::time_t lastModified = list->published;
            const auto items = Select(*list, *IndexOf(list), filter, now, validUntil, lastModified);
            auto document = Write(format, path, query, items, lastModified);
            if (!items.empty()) {
                Keep(key, list->version, validUntil, document);
            }
            outcome = std::move(document);
        }
    } catch (const std::exception& e) {
        outcome = Failure{Problem::Internal, e.what()};
    }
    std::vector<Done> waiting;
    {
        // Runs after the feed was kept and also after a failure. Once the entry is gone, a later
        // request for the key starts afresh instead of waiting for a build that has ended.
        std::lock_guard lock(lock_);
        auto node = building_.extract(key);
        if (!node.empty()) {
            waiting = std::move(node.mapped());
        }
    }
    // Called outside the lock, because a callback that came back into Get would otherwise block on
    // it. All waiters share the one document.
    for (auto& answer : waiting) {
        answer(outcome);
    }
}

std::shared_ptr<const PublicFeeds::Index> PublicFeeds::IndexOf(
    const std::shared_ptr<const CodeListReply>& list) {
    // Held through the sort, so threads that need the same version wait and then find it made. A
    // finished index is not changed again, so it is read without the lock, and an older one lives
    // on while a build holds it.
    std::lock_guard making(indexLock_);
    if (index_ && index_->version == list->version) {
        return index_;
    }
    auto index = std::make_shared<Index>();
    index->version = list->version;
    const auto& codes = list->codes;
    index->newestFirst.resize(codes.size());
    for (std::uint32_t i = 0; i < codes.size(); ++i) {
        index->newestFirst[i] = i;
    }
    std::sort(index->newestFirst.begin(), index->newestFirst.end(), [&](std::uint32_t a, std::uint32_t b) {
        const auto& x = codes[a];
        const auto& y = codes[b];
        if (x.fields.discovery != y.fields.discovery) {
            return x.fields.discovery > y.fields.discovery;
        }
        // Ids break ties, which keeps the order, and with it the body and its ETag, the same from
        // one build to the next.
        return x.id > y.id;
    });
    // Walking in sorted order leaves each game's and platform's positions newest first without
    // another sort.
    for (const std::uint32_t at : index->newestFirst) {
        const auto& fields = codes[at].fields;
        auto game = index->byGame.find(fields.game);
        if (game == index->byGame.end()) {
            game = index->byGame.emplace(fields.game, std::vector<std::uint32_t>{}).first;
        }
        game->second.push_back(at);
        auto platform = index->byPlatform.find(fields.platform);
        if (platform == index->byPlatform.end()) {
            platform = index->byPlatform.emplace(fields.platform, std::vector<std::uint32_t>{}).first;
        }
        platform->second.push_back(at);
    }
    index_ = index;
    return index;
}

const std::vector<std::uint32_t>& PublicFeeds::CandidatesOf(const Index& index, const FeedFilter& filter) {
    if (!filter.game && !filter.platform) {
        return index.newestFirst;
    }
    // Static because a reference is returned. Any other result points into the index, so the
    // caller must keep that alive while using it.
    static const std::vector<std::uint32_t> kNone;
    const auto& byText = filter.game ? index.byGame : index.byPlatform;
    const auto found = byText.find(filter.game ? *filter.game : *filter.platform);
    return found == byText.end() ? kNone : found->second;
}

std::vector<StoredCode> PublicFeeds::Select(const CodeListReply& list, const Index& index,
                                            const FeedFilter& filter, common::DateTime now,
                                            common::DateTime& validUntil, std::time_t& lastModified) {
    std::vector<StoredCode> items;
    for (const std::uint32_t at : CandidatesOf(index, filter)) {
        const StoredCode& code = list.codes[at];
        // Candidates are narrowed by one text only; with both game and platform asked for, the
        // platform is checked here.
        if ((filter.game && code.fields.game != *filter.game) ||
            (filter.platform && code.fields.platform != *filter.platform)) {
            continue;
        }
        if (filter.liveOnly && code.fields.expiry) {
            // A live feed changes when one of its codes expires: it is rebuilt then, and says so.
            if (*code.fields.expiry > now) {
                validUntil = std::min(validUntil, *code.fields.expiry);
            } else {
                lastModified = std::max(lastModified, UnixSeconds(*code.fields.expiry));
                continue;
            }
        }
        items.push_back(code);
    }
    return items;
}

std::shared_ptr<const FeedDocument> PublicFeeds::Write(FeedFormat format, const std::string& path,
                                                       const std::string& query,
                                                       const std::vector<StoredCode>& items,
                                                       std::time_t lastModified) const {
    FeedInfo info;
    if (!publicUrl_.empty()) {
        // Uses the canonical query, not the client's spelling, so one kept body suits every
        // request that shares the key.
        info.selfUrl = publicUrl_ + path + (query.empty() ? "" : "?" + query);
    }
    auto document = std::make_shared<FeedDocument>();
    if (format == FeedFormat::Json) {
        document->body = WriteJsonFeed(items, info);
        document->contentType = "application/feed+json; charset=utf-8";
    } else {
        document->body = WriteAtomFeed(items, info);
        document->contentType = "application/atom+xml; charset=utf-8";
    }
    document->etag = Etag(document->body);
    document->lastModified = lastModified;
    if (auto compressed = GzipCompress(document->body); compressed.ok()) {
        document->gzipBody = std::move(compressed.value());
        document->gzipEtag = CodeListReplies::GzipEtag(document->etag);
    }
    return document;
}

std::shared_ptr<const FeedDocument> PublicFeeds::FindKept(const std::string& key, std::uint64_t version,
                                                          common::DateTime now) {
    std::lock_guard lock(lock_);
    const auto found = entries_.find(key);
    // Entries of an older list stay until Keep sees a newer version, so the version has to be
    // compared here too.
    if (found == entries_.end() || found->second.version != version || now >= found->second.validUntil) {
        return nullptr;
    }
    // Splicing moves the node to the front without invalidating iterators, so the entry's place in
    // uses_ stays right.
    uses_.splice(uses_.begin(), uses_, found->second.use);
    return found->second.document;
}

void PublicFeeds::Keep(const std::string& key, std::uint64_t version, common::DateTime validUntil,
                       std::shared_ptr<const FeedDocument> document) {
    // Must give the same figure when an entry is added and when it is removed, or bytes_ drifts
    // from what is held. Content type and container overhead are not counted.
    const auto SizeOf = [](const std::string& name, const FeedDocument& kept) {
        return name.size() + kept.body.size() + kept.gzipBody.size() + kept.etag.size() +
               kept.gzipEtag.size();
    };
    const std::size_t size = SizeOf(key, *document);
    std::lock_guard lock(lock_);
    if (version < version_) {
        return;  // built from a list that has been replaced since
    }
    if (version > version_) {
        entries_.clear();  // every kept feed is of an older list
        uses_.clear();
        bytes_ = 0;
        version_ = version;
    }
    // Two builds of one key can both get here, so the earlier entry is taken out with its bytes
    // and its place in uses_ before the new one goes in.
    if (const auto old = entries_.find(key); old != entries_.end()) {
        bytes_ -= SizeOf(key, *old->second.document);
        uses_.erase(old->second.use);
        entries_.erase(old);
    }
    if (size > cacheBytes_) {
        return;  // never kept: it would push out everything else
    }
    // Drops from the least recently used end until the new feed fits: with a limit of 100, 80 held
    // and 30 to add, dropping a feed of 25 leaves 55, and 85 fits.
    while (bytes_ + size > cacheBytes_ && !uses_.empty()) {
        // The list's last key finds the map entry, so it is popped only after the erase. Both
        // containers hold the same keys, so the look-up succeeds.
        const auto oldest = entries_.find(uses_.back());
        bytes_ -= SizeOf(oldest->first, *oldest->second.document);
        entries_.erase(oldest);
        uses_.pop_back();
    }
    uses_.push_front(key);
    entries_.emplace(key, Entry{version, validUntil, std::move(document), uses_.begin()});
    bytes_ += size;
}

}  // namespace server
