/*
 * Pins how the date text functions read and write day/month/year with a 24-hour time. The strict
 * parser is checked by a round trip, at both ends of the range and against near misses. It then
 * serves as the yardstick for the lenient parser, whose shorter forms must equal the full form
 * with zeros filled in.
 */
#include "common/DateTime.h"

#include <gtest/gtest.h>

namespace kf {
namespace {

TEST(DateTimeTest, ParsesAndFormatsTheFullForm) {
    const auto time = ParseDateText("05/03/2021 17:00:09");
    ASSERT_TRUE(time);
    EXPECT_EQ(FormatDateText(*time), "05/03/2021 17:00:09");
    EXPECT_EQ(FormatDateText(MinDateTime()), "01/01/0001 00:00:00");
    EXPECT_EQ(FormatDateText(MaxDateTime()), "31/12/9999 23:59:59");
    EXPECT_EQ(ParseDateText("01/01/0001 00:00:00"), MinDateTime());
}

TEST(DateTimeTest, RejectsTextThatIsNotExactlyTheForm) {
    // Besides wrong separators and lengths, the list holds well-shaped text with impossible
    // values: 31 February, month 13, hour 24, minute 60, day 0 and year 0.
    for (const char* bad : {"", "5/03/2021 17:00:00", "05/03/2021 17:00", "05/03/2021", "31/02/2021 00:00:00",
                            "05/13/2021 00:00:00", "05/03/2021 24:00:00", "05/03/2021 23:60:00",
                            "05-03-2021 17:00:00", "05/03/2021T17:00:00", "05/03/2021 17:00:00 ", "ab/cd/efgh ij:kl:mn",
                            "00/01/2021 00:00:00", "01/01/0000 00:00:00"}) {
        EXPECT_FALSE(ParseDateText(bad)) << bad;
    }
}

TEST(DateTimeTest, AnyFormAcceptsTheShorterEditorForms) {
    EXPECT_EQ(ParseDateTextAnyForm("05/03/2021"), ParseDateText("05/03/2021 00:00:00"));
    EXPECT_EQ(ParseDateTextAnyForm("05/03/2021 17:42"), ParseDateText("05/03/2021 17:42:00"));
    EXPECT_EQ(ParseDateTextAnyForm("05/03/2021 17:42:10"), ParseDateText("05/03/2021 17:42:10"));
    EXPECT_FALSE(ParseDateTextAnyForm("05/03/2021 17"));
    // The calendar check holds for short forms too: 2021 is no leap year, 2024 is.
    EXPECT_FALSE(ParseDateTextAnyForm("29/02/2021"));
    EXPECT_TRUE(ParseDateTextAnyForm("29/02/2024"));
}

TEST(DateTimeTest, StripBackslashesUnescapesSlashes) {
    EXPECT_EQ(StripBackslashes("05\\/03\\/2022 18:00:00"), "05/03/2022 18:00:00");
}

}  // namespace
}  // namespace kf
