/*
 * Folds the fetch events it is told of into one freshness record and a retry flag, from which Show
 * works out the band's line and button. Wire must come before Awake, which asserts both pointers.
 */
#include "ListFreshnessLine.h"

#include <cassert>

#include "app/screen/AppEnvironment.h"
#include "app/screen/ListStatusBand.h"

namespace kf {

void ListFreshnessLine::Wire(ListStatusBand& band, const AppEnvironment& environment) {
    band_ = &band;
    environment_ = &environment;
}

void ListFreshnessLine::Awake() {
    assert(band_ != nullptr && environment_ != nullptr && "the scene builder wires the freshness line");
}

void ListFreshnessLine::ShownFromCache(common::DateTime fetchedAt) {
    freshness_ = ListFreshness{.fetchedAt = fetchedAt, .fromCache = true, .lastAttemptFailed = false};
    Show();
}

void ListFreshnessLine::FetchStarted() {
    // The next Update hides the button; a recorded failure stays until Fetched or ShownFromCache
    // replaces the record.
    offerRetry_ = false;
}

void ListFreshnessLine::Fetched(common::DateTime at) {
    freshness_ = ListFreshness{.fetchedAt = at, .fromCache = false, .lastAttemptFailed = false};
    offerRetry_ = false;
    Show();
}

void ListFreshnessLine::AttemptFailed() {
    // Only the flag changes: the fetch time, if there is one, is kept.
    freshness_.lastAttemptFailed = true;
    Show();
}

void ListFreshnessLine::UserWentOn() {
    offerRetry_ = true;
    Show();
}

void ListFreshnessLine::Show() {
    const common::DateTime now = environment_->utcNow();
    // The user's choice alone is not enough: the last attempt must also have failed with a list
    // present.
    const bool retry = offerRetry_ && freshness_.lastAttemptFailed && HasList();
    band_->Show(ListFreshnessText(freshness_, now, LocalUtcOffset(now)),
                retry ? ListStatusBand::Retry::Offered : ListStatusBand::Retry::Hidden);
}

}  // namespace kf
