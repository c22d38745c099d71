#pragma once
// Where the shown code list came from and how old it is, and the line that tells the user so:
// "Updated 3 min ago" after a good fetch, "Cached list from 10:42" while the stored list waits for
// the first fetch, "Offline: list from 10:42" once the latest attempt failed. Clock times are the
// user's local time (the offset is given, so the texts do not depend on the machine's zone).
#include <chrono>
#include <optional>
#include <string>

#include "common/DateTime.h"

namespace kf {

struct ListFreshness {
    std::optional<common::DateTime> fetchedAt;  // when the shown list was fetched; none before any list
    bool fromCache = false;                     // the list was read from the cache file, no fetch since
    bool lastAttemptFailed = false;             // the latest fetch attempt failed
};

std::string ListFreshnessText(const ListFreshness& freshness, common::DateTime now,
                              std::chrono::minutes utcOffset);

// The machine's present offset from UTC, for ListFreshnessText.
std::chrono::minutes LocalUtcOffset(common::DateTime at);

}  // namespace kf
