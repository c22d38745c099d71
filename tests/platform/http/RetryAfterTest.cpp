// The two forms of Retry-After a service may send, and what is not one of them.
#include "platform/http/RetryAfter.h"

#include <gtest/gtest.h>

#include <optional>

namespace platform {
namespace {

TEST(RetryAfterTest, ReadsSecondsAndDatesAndRefusesTheRest) {
    // Wed, 21 Oct 2015 07:28:00 GMT
    constexpr std::time_t kNow = 1445412480;
    struct Case {
        const char* value;
        std::optional<double> seconds;
    };
    const Case cases[] = {
        {"120", 120.0},
        {" 3\t", 3.0},
        {"0", 0.0},
        {"Wed, 21 Oct 2015 07:28:30 GMT", 30.0},      // IMF-fixdate
        {"Wednesday, 21-Oct-15 07:29:00 GMT", 60.0},  // the obsolete RFC 850 form
        {"Wed Oct 21 07:28:05 2015", 5.0},            // asctime
        {"Wed, 21 Oct 2015 07:00:00 GMT", 0.0},       // already past
        {"99999999999999999999999", 1e12},            // longer than anyone waits
        {"", std::nullopt},
        {"-5", std::nullopt},
        {"1.5", std::nullopt},
        {"soon", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(RetryAfterSeconds(c.value, kNow), c.seconds);
    }
}

}  // namespace
}  // namespace platform
