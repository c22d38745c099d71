/*
 * Checks the one-line text that says how old the shown code list is. A table drives it: each row
 * gives a freshness record, the time passed since the fetch, an offset from UTC and the expected
 * line, and the loop derives the present time from the fetch time. With neither flag set the line
 * gives an age; with either it gives a clock time.
 */
#include "app/model/ListFreshness.h"

#include <gtest/gtest.h>

namespace kf {
namespace {

using std::chrono::hours;
using std::chrono::minutes;
using std::chrono::seconds;

TEST(ListFreshnessTest, TheLineSaysHowOldTheListIsAndWhereItCameFrom) {
    const common::DateTime fetched = *common::ParseDateText("24/12/2026 10:42:30");
    struct Case {
        ListFreshness freshness;
        common::TimeSpan later;
        // Shifts the clock time shown: 10:42 with 90 minutes reads 12:12, and with minus 11 hours
        // it reads 23:42 of the day before.
        minutes utcOffset;
        std::string text;
    };
    // Ages are cut, not rounded, so 59 min 59 s still reads 59 min. The date joins the clock time
    // once fetch and present fall on different days: 20 hours after 10:42 is the next morning,
    // hence 24/12. With both flags set the offline wording wins.
    const Case cases[] = {
        {{std::nullopt, false, false}, seconds(0), minutes(0), ""},
        {{std::nullopt, false, true}, seconds(0), minutes(0), "Offline: no list yet"},
        {{fetched, false, false}, seconds(0), minutes(0), "Updated just now"},
        {{fetched, false, false}, seconds(59), minutes(0), "Updated just now"},
        {{fetched, false, false}, -seconds(30), minutes(0), "Updated just now"},  // clock set back
        {{fetched, false, false}, minutes(3), minutes(0), "Updated 3 min ago"},
        {{fetched, false, false}, minutes(59) + seconds(59), minutes(0), "Updated 59 min ago"},
        {{fetched, false, false}, hours(1), minutes(0), "Updated 1 h ago"},
        {{fetched, false, false}, hours(23) + minutes(59), minutes(0), "Updated 23 h ago"},
        {{fetched, false, false}, hours(24), minutes(0), "Updated 1 day ago"},
        {{fetched, false, false}, hours(24 * 9), minutes(0), "Updated 9 days ago"},
        {{fetched, false, true}, minutes(3), minutes(0), "Offline: list from 10:42"},
        {{fetched, false, true}, minutes(3), minutes(90), "Offline: list from 12:12"},
        {{fetched, false, true}, minutes(3), -minutes(11 * 60), "Offline: list from 23:42"},
        {{fetched, false, true}, hours(20), minutes(0), "Offline: list from 24/12 10:42"},
        {{fetched, true, false}, minutes(3), minutes(0), "Cached list from 10:42"},
        {{fetched, true, false}, hours(24 * 3), minutes(60), "Cached list from 24/12 11:42"},
        {{fetched, true, true}, minutes(3), minutes(0), "Offline: list from 10:42"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ListFreshnessText(c.freshness, fetched + c.later, c.utcOffset), c.text)
            << "after " << std::chrono::duration_cast<seconds>(c.later).count() << " s, offset "
            << c.utcOffset.count();
    }
}

}  // namespace
}  // namespace kf
