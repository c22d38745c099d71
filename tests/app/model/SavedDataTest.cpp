/*
 * Checks the record of settings, counters and session tokens that the program saves as JSON. Most
 * tests start from a filled record, turn it into text or load text over it, and compare whole
 * records, so a field that is forgotten or changed by accident shows up. Loading is all or
 * nothing: members that are absent keep their values, and any error leaves the record as it was.
 * The remaining tests cover the cleared state, the reading of date texts, the marking of used
 * codes and the limits of the counters.
 */
#include "app/model/SavedData.h"

#include <gtest/gtest.h>

#include <array>

namespace kf {
namespace {

// Every field set to a value that differs from both the constructor's and the cleared one.
SavedData Filled() {
    SavedData data;
    data.version = "0.9";
    // The list holds a duplicate, quotes, a backslash and a two-byte UTF-8 letter, so a round trip
    // must keep order, repeats and escaping.
    data.usedCodes = {"AAAAA-BBBBB-CCCCC-DDDDD-EEEEE", "with \"quote\" and \\ and \xc3\xa9",
                      "AAAAA-BBBBB-CCCCC-DDDDD-EEEEE"};
    data.showUsedSwitch = false;
    data.showExpiredSwitch = true;
    data.focusAdCount = 1;
    data.launchAdCount = 2;
    data.timesNotified = 3;
    data.timesLaunched = 4;
    data.timesPaused = 5;
    data.timesResumed = 6;
    data.timesGotFocus = 7;
    data.timesLostFocus = 8;
    data.timeLostFocus = "05/03/2021 17:00:00";
    data.ratingRequestNumber = 9;
    data.rated = true;
    data.ratingRequestMade = true;
    data.consent = true;
    data.notificationCredit = 10;
    // The largest 32-bit value; currentCodeClicks below takes the smallest, so both ends of the
    // range pass through JSON.
    data.session_id = 2147483647;
    data.access_token = "access";
    data.refresh_token = "refresh";
    data.access_token_expiry = "05/03/2022 18:00:00";
    data.refresh_token_expiry = "19/03/2022 18:00:00";
    data.subscribedCodes = true;
    data.subscribedMarketing = true;
    // Written as a subtraction because 2147483648 does not fit an int, and the minus sign is
    // applied only after the literal has its type.
    data.currentCodeClicks = -2147483647 - 1;
    data.markClicks = 12;
    data.mostRecentCodeDate = "01/03/2021 09:30:00";
    data.mostRecentCodeCode = "ZZZZZ-ZZZZZ-ZZZZZ-ZZZZZ-ZZZZZ";
    data.firstLaunch = false;
    data.wantsNotifications = true;
    return data;
}

TEST(SavedDataTest, ConstructorLeavesEverythingEmptyButTheSessionId) {
    const SavedData data;
    // Compares the exact text, so a new, renamed or reordered field fails here until the expected
    // text is changed with it.
    EXPECT_EQ(
        data.ToJson(),
        R"({"version":"","usedCodes":[],"showUsedSwitch":false,"showExpiredSwitch":false,"focusAdCount":0,)"
        R"("launchAdCount":0,"timesNotified":0,"timesLaunched":0,"timesPaused":0,"timesResumed":0,)"
        R"("timesGotFocus":0,"timesLostFocus":0,"timeLostFocus":"","ratingRequestNumber":0,"rated":false,)"
        R"("ratingRequestMade":false,"consent":false,"notificationCredit":0,"session_id":-1,"access_token":"",)"
        R"("refresh_token":"","access_token_expiry":"","refresh_token_expiry":"","subscribedCodes":false,)"
        R"("subscribedMarketing":false,"currentCodeClicks":0,"markClicks":0,"mostRecentCodeDate":"",)"
        R"("mostRecentCodeCode":"","firstLaunch":false,"wantsNotifications":false})");
}

TEST(SavedDataTest, JsonKeepsFieldOrderAndRoundTripsEveryField) {
    const SavedData original = Filled();
    const std::string json = original.ToJson();
    EXPECT_EQ(
        json,
        R"({"version":"0.9","usedCodes":["AAAAA-BBBBB-CCCCC-DDDDD-EEEEE","with \"quote\" and \\ and )"
        "\xc3\xa9"
        R"(","AAAAA-BBBBB-CCCCC-DDDDD-EEEEE"],"showUsedSwitch":false,"showExpiredSwitch":true,)"
        R"("focusAdCount":1,"launchAdCount":2,"timesNotified":3,"timesLaunched":4,"timesPaused":5,)"
        R"("timesResumed":6,"timesGotFocus":7,"timesLostFocus":8,"timeLostFocus":"05/03/2021 17:00:00",)"
        R"("ratingRequestNumber":9,"rated":true,"ratingRequestMade":true,"consent":true,)"
        R"("notificationCredit":10,"session_id":2147483647,"access_token":"access","refresh_token":"refresh",)"
        R"("access_token_expiry":"05/03/2022 18:00:00","refresh_token_expiry":"19/03/2022 18:00:00",)"
        R"("subscribedCodes":true,"subscribedMarketing":true,"currentCodeClicks":-2147483648,"markClicks":12,)"
        R"("mostRecentCodeDate":"01/03/2021 09:30:00","mostRecentCodeCode":"ZZZZZ-ZZZZZ-ZZZZZ-ZZZZZ-ZZZZZ",)"
        R"("firstLaunch":false,"wantsNotifications":true})");

    // The cleared state has showUsedSwitch and firstLaunch true while the text has them false, so
    // a load that skipped false values would be noticed.
    SavedData loaded = SavedData::Packaged("1.2");
    ASSERT_TRUE(loaded.OverwriteFromJson(json)) << json;
    EXPECT_EQ(loaded, original);
}

TEST(SavedDataTest, OverwriteReplacesOnlyPresentMembersAndIgnoresUnknownOnes) {
    SavedData data = Filled();
    // An empty object is a valid record that changes nothing, which lets a file lacking some
    // fields still load.
    ASSERT_TRUE(data.OverwriteFromJson("{}"));
    EXPECT_EQ(data, Filled());

    // Member names are case-sensitive: "Version" counts as unknown, so the version stays 0.9. An
    // empty list does replace the old one, unlike a list that is absent.
    ASSERT_TRUE(data.OverwriteFromJson(
        R"({"consent":false,"usedCodes":[],"session_id":-1,"noSuchField":{"x":[1,2]},"Version":"3"})"));
    SavedData expected = Filled();
    expected.consent = false;
    expected.usedCodes.clear();
    expected.session_id = -1;
    EXPECT_EQ(data, expected);
}

TEST(SavedDataTest, TextThatIsNotARecordIsAnErrorAndChangesNothing) {
    const std::string full = Filled().ToJson();
    // Several entries put a good version before the fault, so applying members one at a time would
    // leave 9.9 behind. The two session numbers lie one step outside the 32-bit range and must be
    // refused, not wrapped.
    const std::array<const char*, 14> bad{{
        "",
        "not json",
        "[]",
        "\"text\"",
        "null",
        R"({"version":"9.9","consent":"yes"})",
        R"({"version":"9.9","session_id":"5"})",
        R"({"session_id":2147483648})",
        R"({"session_id":-2147483649})",
        R"({"markClicks":1.5})",
        R"({"usedCodes":["a",1]})",
        R"({"usedCodes":"a"})",
        R"({"version":null})",
        R"({"version":"9.9"} trailing)",
    }};
    for (const char* text : bad) {
        SavedData data = Filled();
        const common::Status status = data.OverwriteFromJson(text);
        EXPECT_FALSE(status) << text;
        EXPECT_FALSE(status.error().empty()) << text;
        EXPECT_EQ(data, Filled()) << text;
    }
    // A file cut short by a crash of an earlier, non-atomic writer.
    for (std::size_t length : {std::size_t{1}, full.size() / 2, full.size() - 1}) {
        SavedData data = Filled();
        EXPECT_FALSE(data.OverwriteFromJson(full.substr(0, length))) << length;
        EXPECT_EQ(data, Filled());
    }
}

TEST(SavedDataTest, NestingPastTheLimitIsRefusedWithAShortMessage) {
    struct Case {
        std::string text;
        bool ok;
    };
    // Puts the brackets in a member the record does not know: depth 2 gives "later":[[]]. The
    // depth check must therefore cover ignored members too.
    const auto unknownMember = [](std::size_t depth) {
        return R"({"version":"9.9","later":)" + std::string(depth, '[') + std::string(depth, ']') + "}";
    };
    const Case cases[] = {
        {unknownMember(7), true},  // the limit: eight levels with the record itself
        {unknownMember(8), false},
        // 200 kB nested 100,000 deep where a list belongs.
        {R"({"usedCodes":)" + std::string(100'000, '[') + std::string(100'000, ']') + "}", false},
        // 6 MB nested 3,000,000 deep in a member nobody reads.
        {unknownMember(3'000'000), false},
    };
    // The deep texts must come back as an ordinary error; a parser that recursed once per level
    // could run out of stack on three million levels.
    for (const Case& c : cases) {
        SavedData data = Filled();
        const common::Status status = data.OverwriteFromJson(c.text);
        EXPECT_EQ(status.ok(), c.ok) << c.text.size();
        if (c.ok) {
            EXPECT_EQ(data.version, "9.9");
            continue;
        }
        // The message has to stay short whatever the input size, so it cannot quote the text in
        // full.
        EXPECT_LT(status.error().size(), 200u) << status.error();
        EXPECT_EQ(data, Filled());
    }
}

TEST(SavedDataTest, WrongTypeMessageQuotesTheValueShort) {
    SavedData data;
    const std::string longText(1'000'000, 'x');
    // The second value is seven nested lists, eight levels with the record, which is just within
    // the limit. It is refused for its type and not for its depth, so the message must name the
    // member.
    for (const std::string& value : {R"(")" + longText + R"(")", "[" + std::string(6, '[') + "]]]]]]]"}) {
        const common::Status status = data.OverwriteFromJson(R"({"consent":)" + value + "}");
        ASSERT_FALSE(status);
        EXPECT_LT(status.error().size(), 200u) << status.error();
        EXPECT_NE(status.error().find("consent"), std::string::npos) << status.error();
    }
}

TEST(SavedDataTest, ErrorNamesTheMemberOfTheWrongType) {
    SavedData data;
    const common::Status status = data.OverwriteFromJson(R"({"consent":"yes"})");
    ASSERT_FALSE(status);
    EXPECT_NE(status.error().find("consent"), std::string::npos) << status.error();
}

TEST(SavedDataTest, ClearingGivesTheFreshState) {
    SavedData data = Filled();
    data.Clear("1.2");
    // Starts from a constructed record and lists only the differences, so every other field must
    // return to its constructor value, including session_id at -1 and empty tokens.
    SavedData expected;
    expected.version = "1.2";
    expected.showUsedSwitch = true;
    expected.showExpiredSwitch = true;
    // One below zero, so the first count brings it to 0 and not to 1.
    expected.launchAdCount = -1;
    expected.timeLostFocus = "01/01/0001 00:00:00";
    expected.firstLaunch = true;
    EXPECT_EQ(data, expected);
    // A packaged record and a cleared one must be the same state, whichever way it was reached.
    EXPECT_EQ(SavedData::Packaged("1.2"), expected);
}

TEST(SavedDataTest, UnreadableDateTextsCountAsTheirClearedValues) {
    SavedData data;
    // An empty text means no time at all for all four fields. Only timeLostFocus treats unreadable
    // text differently, giving the earliest time instead of nothing.
    EXPECT_EQ(data.TimeLostFocusDateTime(), std::nullopt);
    EXPECT_EQ(data.AccessTokenExpiryDateTime(), std::nullopt);
    EXPECT_EQ(data.RefreshTokenExpiryDateTime(), std::nullopt);
    EXPECT_EQ(data.MostRecentCodeDateTime(), std::nullopt);

    // These are a word, a day that does not exist, another date notation and a date without its
    // time of day.
    for (const char* bad : {"garbage", "31/02/2024 00:00:00", "2024-01-01T00:00:00Z", "05/03/2021"}) {
        data.timeLostFocus = data.access_token_expiry = data.refresh_token_expiry = data.mostRecentCodeDate =
            bad;
        EXPECT_EQ(data.TimeLostFocusDateTime(), common::MinDateTime()) << bad;
        EXPECT_EQ(data.AccessTokenExpiryDateTime(), std::nullopt) << bad;
        EXPECT_EQ(data.RefreshTokenExpiryDateTime(), std::nullopt) << bad;
        EXPECT_EQ(data.MostRecentCodeDateTime(), std::nullopt) << bad;
    }

    const auto good = common::ParseDateText("05/03/2021 17:00:00");
    data.timeLostFocus = data.access_token_expiry = data.refresh_token_expiry = data.mostRecentCodeDate =
        "05/03/2021 17:00:00";
    EXPECT_EQ(data.TimeLostFocusDateTime(), good);
    EXPECT_EQ(data.AccessTokenExpiryDateTime(), good);
    EXPECT_EQ(data.RefreshTokenExpiryDateTime(), good);
    EXPECT_EQ(data.MostRecentCodeDateTime(), good);
}

TEST(SavedDataTest, InvalidUtf8InAFieldStillSaves) {
    SavedData data;
    // The bytes ff and fe never occur in UTF-8. Saving must still give loadable text, but only the
    // readable start of the token has to survive.
    data.access_token = "tok\xff\xfe";
    const std::string json = data.ToJson();
    SavedData loaded;
    EXPECT_TRUE(loaded.OverwriteFromJson(json)) << json;
    EXPECT_NE(loaded.access_token.find("tok"), std::string::npos);
}

}  // namespace
}  // namespace kf

namespace kf {
namespace {

TEST(SavedDataTest, MarksChangeOnceAndEachChangeCountsAClick) {
    SavedData data = SavedData::Packaged("1.2");
    EXPECT_FALSE(data.IsUsed("A"));
    EXPECT_TRUE(data.MarkUsed("A"));
    EXPECT_FALSE(data.MarkUsed("A"));  // already marked
    EXPECT_TRUE(data.MarkUsed("B"));
    EXPECT_TRUE(data.IsUsed("A"));
    // Marks are kept in the order they were made.
    EXPECT_EQ(data.usedCodes, (std::vector<std::string>{"A", "B"}));
    EXPECT_TRUE(data.MarkUnused("A"));
    EXPECT_FALSE(data.MarkUnused("A"));  // not marked
    EXPECT_FALSE(data.IsUsed("A"));
    EXPECT_TRUE(data.UsedSet().contains("B"));
    // Five calls were made but only three changed a mark: A on, B on and A off. Refused repeats do
    // not count.
    EXPECT_EQ(data.markClicks, 3);

    data.SetFilter(SavedData::Filter::Used, false);
    data.SetFilter(SavedData::Filter::Expired, false);
    EXPECT_FALSE(data.showUsedSwitch);
    EXPECT_FALSE(data.showExpiredSwitch);
    // Each filter moves its own switch, so turning one on leaves the other off.
    data.SetFilter(SavedData::Filter::Expired, true);
    EXPECT_FALSE(data.showUsedSwitch);
    EXPECT_TRUE(data.showExpiredSwitch);
}

TEST(SavedDataTest, CountersSaturateAtTheirLargestValue) {
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    // Pairs by position with the results below: -1 gives 0, and the largest value stays put,
    // because adding to it would overflow a signed integer, which is undefined.
    const std::int32_t starts[] = {-1, 0, kMax - 1, kMax};
    const std::int32_t after[] = {0, 1, kMax, kMax};
    for (std::size_t i = 0; i < std::size(starts); ++i) {
        std::int32_t counter = starts[i];
        SavedData::Count(counter);
        EXPECT_EQ(counter, after[i]) << starts[i];
    }
    SavedData data = SavedData::Packaged("1.2");
    data.markClicks = kMax;
    // A full click counter does not stop the mark itself from being made.
    EXPECT_TRUE(data.MarkUsed("A"));
    EXPECT_EQ(data.markClicks, kMax);
}

}  // namespace
}  // namespace kf
