/*
 * Serves the code list as a JSON or Atom feed, rendering a document once and sharing it between
 * requests. Get parses the query, takes the current list, and returns the stored document if its
 * list version matches and its time has not run out; otherwise Build renders a new one and reports
 * how long it holds. The lock guards only the map of entries, and documents are handed out as
 * shared pointers to const, so a reply can go on using one after its entry is replaced or cleared.
 */
#include "server/PublicFeeds.h"

#include "server/CodeListReplies.h"
#include "server/Gzip.h"

#include <sodium.h>

#include <array>

namespace server {
namespace {

// Decodes one query value in a single pass: "%41" becomes 4 * 16 + 1 = 65, "A", and "+" becomes a
// space, so a literal plus must arrive as "%2B". A broken escape makes the whole value nullopt
// rather than passing through as text.
std::optional<std::string> PercentDecoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%') {
            // Both hex digits must lie inside the text. In "a%4" the sign is at 1 and the size is
            // 3, so 1 + 2 >= 3 refuses it before text[i + 2] is read.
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
            // Skips the two digits; the loop's own ++i steps past the percent sign.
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

std::time_t UnixSeconds(kf::DateTime time) {
    return static_cast<std::time_t>(
        std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count());
}

// Hashes the body without a key, so equal bodies get equal tags, also after a restart. The 16 hash
// bytes become 32 hex digits, plus one place for the terminating NUL that sodium_bin2hex writes;
// the quotes are part of an HTTP entity tag.
std::string Etag(std::string_view body) {
    std::array<unsigned char, 16> hash{};
    crypto_generichash(hash.data(), hash.size(), reinterpret_cast<const unsigned char*>(body.data()),
                       body.size(), nullptr, 0);
    std::array<char, hash.size() * 2 + 1> hex{};
    sodium_bin2hex(hex.data(), hex.size(), hash.data(), hash.size());
    return std::string("\"") + hex.data() + "\"";
}

}  // namespace

Outcome<FeedFilter> ParseFeedQuery(std::string_view query) {
    FeedFilter filter;
    // Takes one "name=value" pair off the front per round. A repeated parameter overwrites the
    // earlier one, so "live=1&live=0" ends with liveOnly false.
    while (!query.empty()) {
        const auto amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
        const auto equals = pair.find('=');
        const std::string_view name = pair.substr(0, equals);
        const std::string_view raw =
            equals == std::string_view::npos ? std::string_view{} : pair.substr(equals + 1);
        // Names are compared before any decoding, and unknown ones are skipped here, so a bad
        // escape in a parameter the feed does not use cannot fail the request.
        if (name != "game" && name != "platform" && name != "live") {
            continue;
        }
        auto value = PercentDecoded(raw);
        if (!value) {
            return Failure{Problem::InvalidField, Quoted(name) + " is not percent-encoded correctly"};
        }
        // A bare "live" or "live=" has an empty value and is refused below, whereas a bare "game"
        // stores an empty text.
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

PublicFeeds::PublicFeeds(CodeListCache& codes, const Clock& clock, std::string publicUrl)
    : codes_(codes), clock_(clock), publicUrl_(std::move(publicUrl)) {
    // The request target is appended directly to this address and begins with a slash itself, so a
    // slash kept here would be doubled in the self link.
    while (!publicUrl_.empty() && publicUrl_.back() == '/') {
        publicUrl_.pop_back();
    }
}

Outcome<std::shared_ptr<const FeedDocument>> PublicFeeds::Get(FeedFormat format, std::string_view target) {
    const auto question = target.find('?');
    auto filter =
        ParseFeedQuery(question == std::string_view::npos ? std::string_view{} : target.substr(question + 1));
    if (!filter.ok()) {
        return filter.failure();
    }
    const auto list = codes_.Current();
    if (!list) {
        return Failure{Problem::StoreFailure, "the code list could not be loaded"};
    }
    // Read once, so that the freshness test and the rebuild judge expiry by the same instant.
    const kf::DateTime now = clock_.Now();
    // The key holds the target as received: the same parameters in another order make a separate
    // entry.
    const std::string key = std::string(format == FeedFormat::Json ? "json " : "atom ") + std::string(target);
    {
        std::lock_guard lock(lock_);
        const auto found = entries_.find(key);
        // Both tests are needed: the version catches a changed list, the time catches a code that
        // expired while the list stayed the same.
        if (found != entries_.end() && found->second.version == list->version &&
            now < found->second.validUntil) {
            return found->second.document;
        }
    }
    kf::DateTime validUntil = kf::MaxDateTime();
    // Runs without the lock, so a slow render does not hold up requests for other feeds. Two
    // threads missing on the same key may both build; the later store replaces the earlier, and
    // each caller keeps a usable document.
    auto document = Build(format, target, filter.value(), *list, now, validUntil);
    std::lock_guard lock(lock_);
    if (entries_.size() >= kMaxEntries) {
        entries_.clear();
    }
    entries_[key] = Entry{list->version, validUntil, document};
    return document;
}

// Renders one document and lowers `validUntil` to the moment it goes stale. The caller must pass
// in the latest acceptable time, since this method only ever moves it earlier.
std::shared_ptr<const FeedDocument> PublicFeeds::Build(FeedFormat format, std::string_view target,
                                                       const FeedFilter& filter, const CodeListReply& list,
                                                       kf::DateTime now, kf::DateTime& validUntil) const {
    std::time_t lastModified = list.published;
    // With expiries at 12:00 and 15:00 and now at 13:00, lastModified becomes at least 12:00 and
    // validUntil 15:00. An expiry equal to now counts as past, which agrees with Get, where an
    // entry is stale from validUntil itself onwards. Feeds that include expired codes skip this
    // and last until the list changes.
    if (filter.liveOnly) {
        // A live feed changes when one of its codes expires: it is rebuilt then, and says so.
        for (const auto& code : list.codes) {
            if (!code.fields.expiry) {
                continue;
            }
            if (*code.fields.expiry > now) {
                validUntil = std::min(validUntil, *code.fields.expiry);
            } else {
                lastModified = std::max(lastModified, UnixSeconds(*code.fields.expiry));
            }
        }
    }
    const auto items = FeedItems(list.codes, filter, now);
    FeedInfo info;
    if (!publicUrl_.empty()) {
        info.selfUrl = publicUrl_ + std::string(target);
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
    // A failed compression does not fail the feed: gzipBody and gzipEtag stay empty and the plain
    // body remains available.
    if (auto compressed = GzipCompress(document->body); compressed.ok()) {
        document->gzipBody = std::move(compressed.value());
        document->gzipEtag = CodeListReplies::GzipEtag(document->etag);
    }
    return document;
}

}  // namespace server
