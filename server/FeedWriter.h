#pragma once
// The code list as public feeds: JSON Feed 1.1 and Atom (RFC 4287), one item per code, newest
// discovery first, for feed readers, web pages and bots that follow the codes without a session.
// Pure functions of the stored codes; any thread.
#include <optional>
#include <string>
#include <vector>

#include "common/DateTime.h"
#include "server/Store.h"

namespace server {

// Which codes a feed holds: exact matches on the stored texts, and whether expired codes are left
// out (judged at `now`).
struct FeedFilter {
    std::optional<std::string> game{};
    std::optional<std::string> platform{};
    bool liveOnly = false;
};

// What a feed says of itself. `selfUrl` is the feed's own public address, left out when unknown
// (it is a setting, never taken from a request's Host header, which a client chooses).
struct FeedInfo {
    std::string title = "Keyfinch shift codes";
    std::string idPrefix = "tag:keyfinch,2026:";  // items are "<prefix>code/<code text>"
    std::string author = "Keyfinch";
    std::string selfUrl;
};

// The codes that pass `filter`, newest discovery first (ties: newest id first).
std::vector<StoredCode> FeedItems(std::vector<StoredCode> codes, const FeedFilter& filter,
                                  common::DateTime now);

// `items` must already be filtered and ordered (FeedItems).
std::string WriteJsonFeed(const std::vector<StoredCode>& items, const FeedInfo& info);
std::string WriteAtomFeed(const std::vector<StoredCode>& items, const FeedInfo& info);

// "2021-03-05T17:00:00Z": the date form both feed formats use.
std::string Rfc3339(common::DateTime time);

}  // namespace server
