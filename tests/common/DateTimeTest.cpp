/*
 * Pins down the text form of dates, day first and with seconds, in both directions, and uses the
 * strict parser as the reference for the lenient one.
 */
#include "common/DateTime.h"

#include <gtest/gtest.h>

namespace kf {
namespace {

TEST(DateTimeTest, ParsesAndFormatsTheFullForm) {
    const auto time = common::ParseDateText("05/03/2021 17:00:09");
    ASSERT_TRUE(time);
    EXPECT_EQ(common::FormatDateText(*time), "05/03/2021 17:00:09");
    EXPECT_EQ(common::FormatDateText(common::MinDateTime()), "01/01/0001 00:00:00");
    EXPECT_EQ(common::FormatDateText(common::MaxDateTime()), "31/12/9999 23:59:59");
    // An optional without a value equals no time, so this also fails when the parse does.
    EXPECT_EQ(common::ParseDateText("01/01/0001 00:00:00"), common::MinDateTime());
}

TEST(DateTimeTest, RejectsTextThatIsNotExactlyTheForm) {
    // Between them the entries break the length, the separators, the digits and the calendar and
    // clock ranges, such as 31 February, month 13, hour 24, day 0 and year 0.
    for (const char* bad : {"", "5/03/2021 17:00:00", "05/03/2021 17:00", "05/03/2021", "31/02/2021 00:00:00",
                            "05/13/2021 00:00:00", "05/03/2021 24:00:00", "05/03/2021 23:60:00",
                            "05-03-2021 17:00:00", "05/03/2021T17:00:00", "05/03/2021 17:00:00 ",
                            "ab/cd/efgh ij:kl:mn", "00/01/2021 00:00:00", "01/01/0000 00:00:00"}) {
        EXPECT_FALSE(common::ParseDateText(bad)) << bad;
    }
}

TEST(DateTimeTest, AnyFormAcceptsTheShorterEditorForms) {
    EXPECT_EQ(common::ParseDateTextAnyForm("05/03/2021"), common::ParseDateText("05/03/2021 00:00:00"));
    EXPECT_EQ(common::ParseDateTextAnyForm("05/03/2021 17:42"), common::ParseDateText("05/03/2021 17:42:00"));
    EXPECT_EQ(common::ParseDateTextAnyForm("05/03/2021 17:42:10"),
              common::ParseDateText("05/03/2021 17:42:10"));
    EXPECT_FALSE(common::ParseDateTextAnyForm("05/03/2021 17"));
    // 2021 is no leap year and 2024 is, so the same day fails here and parses below.
    EXPECT_FALSE(common::ParseDateTextAnyForm("29/02/2021"));
    EXPECT_TRUE(common::ParseDateTextAnyForm("29/02/2024"));
}

TEST(DateTimeTest, StripBackslashesUnescapesSlashes) {
    EXPECT_EQ(common::StripBackslashes("05\\/03\\/2022 18:00:00"), "05/03/2022 18:00:00");
}

}  // namespace
}  // namespace kf
