#include "app/service/ServiceReplies.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "app/service/RefreshToken.h"
#include "app/service/Response.h"
#include "app/service/Session.h"

namespace kf {
namespace {

// The first expiry writes its slashes as \/ and the second as plain /, both legal JSON, so one
// reply covers both spellings. The strings are raw, so the backslashes do reach the parser.
constexpr const char* kSession =
    R"({"statusCode":201,"success":true,"messages":["Session created"],"data":{"session_id":42,)"
    R"("access_token":"acc","access_token_expiry":"05\/03\/2022 18:00:00","refresh_token":"ref",)"
    R"("refresh_token_expiry":"19/03/2022 17:40:00"}})";

TEST(ServiceRepliesTest, SessionReplyStoresUnescapedExpiries) {
    const auto reply = ParseSessionReply(kSession, SessionIdMember::Read);
    // The members below may be read only from a good result, so a failure has to end the test here
    // and print its error.
    ASSERT_TRUE(reply.ok()) << reply.error();
    EXPECT_EQ(reply->session_id, 42);
    EXPECT_EQ(reply->access_token, "acc");
    EXPECT_EQ(reply->access_token_expiry, "05/03/2022 18:00:00");
    EXPECT_EQ(reply->refresh_token, "ref");
    EXPECT_EQ(reply->refresh_token_expiry, "19/03/2022 17:40:00");
}

// With Ignored, a missing session_id is no fault and the field stays at -1. A caller that
// refreshes tokens must therefore keep the id it already has and not copy this one.
TEST(ServiceRepliesTest, RefreshReplyNeedsNoSessionId) {
    const auto reply = ParseSessionReply(
        R"({"data":{"access_token":"a","access_token_expiry":"05/03/2022 18:00:00","refresh_token":"r",)"
        R"("refresh_token_expiry":"05/03/2022 18:00:00"}})",
        SessionIdMember::Ignored);
    ASSERT_TRUE(reply.ok()) << reply.error();
    EXPECT_EQ(reply->session_id, -1);
    // With Read the id is required. This text lacks it as well as both expiries and the refresh
    // token.
    EXPECT_FALSE(ParseSessionReply(R"({"data":{"access_token":"a"}})", SessionIdMember::Read).ok());
}

TEST(ServiceRepliesTest, MalformedSessionRepliesNameWhatIsWrongWithoutTheTokens) {
    // Four valid token members without the braces around them, so that a case which appends them
    // can fail only on its session_id. The token values contain SECRET so that a leak into an
    // error text can be searched for.
    const std::string good_tail =
        R"("access_token":"SECRET-A","access_token_expiry":"05/03/2022 18:00:00","refresh_token":"SECRET-R",)"
        R"("refresh_token_expiry":"05/03/2022 18:00:00")";
    // The values sit on the edges of the rules. 4294967296 is 2 to the 32nd, which would become 0
    // if simply cut to 32 bits, and 4.5 is a number but not an integer. 2022-03-05 18:00 has the
    // wrong form for a date, while 31/02/2022 has the right form but names a day that does not
    // exist.
    const std::string cases[][2] = {
        {"not json", "not valid JSON"},
        {"[1,2]", "has type array, expected object"},
        {R"({"success":true})", "\"data\" is missing"},
        {R"({"data":[]})", "\"data\" has type array"},
        {R"({"data":{)" + good_tail + "}}", "\"session_id\" is missing"},
        {R"({"data":{"session_id":"42",)" + good_tail + "}}", "\"session_id\" has type string"},
        {R"({"data":{"session_id":4.5,)" + good_tail + "}}", "\"session_id\" has type number"},
        {R"({"data":{"session_id":4294967296,)" + good_tail + "}}", "does not fit 32 bits"},
        {R"({"data":{"session_id":1,"access_token":7,"access_token_expiry":"05/03/2022 18:00:00",)"
         R"("refresh_token":"SECRET-R","refresh_token_expiry":"05/03/2022 18:00:00"}})",
         "\"access_token\" has type number"},
        {R"({"data":{"session_id":1,"access_token":"SECRET-A","access_token_expiry":"2022-03-05 18:00",)"
         R"("refresh_token":"SECRET-R","refresh_token_expiry":"05/03/2022 18:00:00"}})",
         "\"access_token_expiry\" is not a date"},
        {R"({"data":{"session_id":1,"access_token":"SECRET-A","access_token_expiry":"05/03/2022 18:00:00",)"
         R"("refresh_token":"SECRET-R"}})",
         "\"refresh_token_expiry\" is missing"},
        {R"({"data":{"session_id":1,"access_token":"SECRET-A","access_token_expiry":"05/03/2022 18:00:00",)"
         R"("refresh_token":"SECRET-R","refresh_token_expiry":"31/02/2022 18:00:00"}})",
         "\"refresh_token_expiry\" is not a date"},
    };
    for (const auto& [text, mentions] : cases) {
        // The trace prints the reply text with any failure, since the loop gives the cases no
        // names of their own.
        SCOPED_TRACE(text);
        const auto reply = ParseSessionReply(text, SessionIdMember::Read);
        ASSERT_FALSE(reply.ok());
        EXPECT_NE(reply.error().find(mentions), std::string::npos) << reply.error();
        // An error may name a member and its type but must not quote the tokens, even when the
        // faulty member stands right beside them.
        EXPECT_EQ(reply.error().find("SECRET"), std::string::npos) << reply.error();
    }
}

// The status, the success flag and the first message are kept as JSON text, so a string keeps its
// quotes and a number has none: 200 gives 200, while "OK" gives "OK" with the quotes. The flag and
// the id are also available as real values.
TEST(ServiceRepliesTest, DeleteReplyGivesTheJsonTextsItsLogShows) {
    const auto reply = ParseDeleteReply(
        R"({"statusCode":200,"success":true,"messages":["Session deleted","x"],"data":{"session_id":42}})");
    ASSERT_TRUE(reply.ok()) << reply.error();
    EXPECT_EQ(reply->statusCodeText, "200");
    EXPECT_EQ(reply->successText, "true");
    // Only the first message is kept; the "x" after it is there to show that.
    EXPECT_EQ(reply->firstMessageText, "\"Session deleted\"");
    EXPECT_EQ(reply->sessionId, 42);
    EXPECT_TRUE(reply->success);

    // An empty message array is accepted and gives an empty text. ok() speaks only of the reply's
    // shape, so a server that reports success as false still yields a good result, and the caller
    // has to look at success as well.
    const auto empty =
        ParseDeleteReply(R"({"statusCode":"OK","success":false,"messages":[],"data":{"session_id":-1}})");
    ASSERT_TRUE(empty.ok()) << empty.error();
    EXPECT_EQ(empty->statusCodeText, "\"OK\"");
    EXPECT_EQ(empty->firstMessageText, "");
    EXPECT_FALSE(empty->success);
}

TEST(ServiceRepliesTest, MalformedDeleteReplies) {
    // Apart from the empty text, each reply has exactly one member missing or of the wrong type.
    // The flag must be a real boolean, so the string "true" is refused.
    for (const char* text : {
             R"({"success":true,"messages":[],"data":{"session_id":1}})",
             R"({"statusCode":200,"success":"true","messages":[],"data":{"session_id":1}})",
             R"({"statusCode":200,"messages":[],"data":{"session_id":1}})",
             R"({"statusCode":200,"success":true,"messages":"gone","data":{"session_id":1}})",
             R"({"statusCode":200,"success":true,"messages":[],"data":{}})",
             R"({"statusCode":200,"success":true,"messages":[]})",
             "",
         }) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(ParseDeleteReply(text).ok());
    }
}

TEST(ServiceRepliesTest, DeepRepliesAreRefusedAndLongMessagesQuotedShort) {
    // Nesting 100,000 deep could exhaust the stack of a recursive parser, so the depth must be
    // limited while reading. The brackets are balanced, which leaves the depth as the only reason
    // for refusal.
    const std::string deep = R"({"statusCode":200,"success":true,"messages":)" + std::string(100'000, '[') +
                             std::string(100'000, ']') + R"(,"data":{"session_id":1}})";
    const auto refused = ParseDeleteReply(deep);
    ASSERT_FALSE(refused.ok());
    // The reply is over 200,000 characters long, so an error below 200 cannot be quoting it in
    // full.
    EXPECT_LT(refused.error().size(), 200u) << refused.error();
    // The list parser reads the text differently, so its limit is checked separately, here inside
    // a member that it does use.
    EXPECT_FALSE(ParseCodeListReply(R"({"data":{"shiftCodes":[{"code":)" + std::string(100'000, '[') +
                                    std::string(100'000, ']') + "}]}}")
                     .ok());

    const auto chatty = ParseDeleteReply(R"({"statusCode":200,"success":true,"messages":[")" +
                                         std::string(100'000, 'm') + R"("],"data":{"session_id":1}})");
    ASSERT_TRUE(chatty.ok()) << chatty.error();
    // A long message is no fault: the reply is accepted, and only the text kept for the log is
    // cut, from 100,000 letters to fewer than 200 characters.
    EXPECT_LT(chatty->firstMessageText.size(), 200u);
}

// The argument goes between the array's brackets as it stands, so it must bring its own braces and
// may hold several entries divided by commas, or something that is no object at all.
std::string CodeObject(const std::string& members) {
    return R"({"data":{"shiftCodes":[)" + members + "]}}";
}

TEST(ServiceRepliesTest, CodeListKeepsReplyOrderAndReadsEveryMember) {
    const auto list = ParseCodeListReply(CodeObject(
        R"({"id":17,"code":"AAAAA-BBBBB-CCCCC-DDDDD-EEEEE","reward":"3 Golden Keys","platform":"Universal",)"
        R"("game":"Borderlands 3","discovery":"01\/02\/2022 10:00:00","expiry":"05\/03\/2022 18:00:00"},)"
        R"({"id":3,"code":"x\\y","reward":"r","platform":"p","game":"g","discovery":"02/02/2022 10:00:00",)"
        R"("expiry":null})"));
    ASSERT_TRUE(list.ok()) << list.error();
    ASSERT_EQ(list->size(), 2u);
    const ShiftCode& first = *list->at(0);
    EXPECT_EQ(first.ID(), "17");
    EXPECT_EQ(first.Code(), "AAAAA-BBBBB-CCCCC-DDDDD-EEEEE");
    EXPECT_EQ(first.Reward(), "3 Golden Keys");
    EXPECT_EQ(first.Platform(), "Universal");
    EXPECT_EQ(first.Game(), "Borderlands 3");
    EXPECT_EQ(common::FormatDateText(first.DiscoveryDateTime()), "01/02/2022 10:00:00");
    EXPECT_FALSE(first.NeverExpires());
    EXPECT_EQ(common::FormatDateText(first.ExpiryDateTime()), "05/03/2022 18:00:00");

    const ShiftCode& second = *list->at(1);
    EXPECT_EQ(second.ID(), "3");
    EXPECT_EQ(second.Code(), "x\\y");  // only the dates lose their backslashes
    EXPECT_TRUE(second.NeverExpires());
    ShiftCode copy = second;
    copy.SetNeverExpires(false);
    EXPECT_EQ(copy.ExpiryDateTime(), common::MinDateTime());  // the constructor's value is kept
}

// An empty array is a good reply with no codes, even when success is false. Leaving the array out
// is an error, as the table of malformed lists shows.
TEST(ServiceRepliesTest, CodeListWithoutCodesIsEmpty) {
    const auto list = ParseCodeListReply(R"({"success":false,"data":{"shiftCodes":[]}})");
    ASSERT_TRUE(list.ok()) << list.error();
    EXPECT_TRUE(list->empty());
}

// The rules for expiry differ from those for the other members. A number or null means that the
// code never expires, a string must be a valid date, and leaving the member out is an error.
TEST(ServiceRepliesTest, ExpiryOfAnotherTypeMeansNeverExpires) {
    const auto list = ParseCodeListReply(CodeObject(
        R"({"id":1,"code":"c","reward":"r","platform":"p","game":"g","discovery":"02/02/2022 10:00:00",)"
        R"("expiry":0})"));
    ASSERT_TRUE(list.ok()) << list.error();
    EXPECT_TRUE(list->at(0)->NeverExpires());
}

struct OversizedCase {
    const char* name;
    std::string member;  // the middle code's member, as JSON, put in place of its reward
    bool left;           // the code is left out
    std::string first;   // where the log line says the first oversized member sat
};

class OversizedMemberTest : public testing::TestWithParam<OversizedCase> {};

// One code of three with a member past the limit: that code is left out, the two others kept in
// order, and the note names it once. A member at the limit is still a code.
TEST_P(OversizedMemberTest, LeavesOutOnlyTheCodeThatPassesTheLimit) {
    const auto code = [](int id, const std::string& reward) {
        return fmt::format(R"({{"id":{},"code":"C{}","reward":{},"platform":"p","game":"g",)"
                           R"("discovery":"02/02/2022 10:00:00","expiry":null}})",
                           id, id, reward);
    };
    std::string middle = code(2, R"("r")");
    const std::string reward = R"("reward":"r")";
    middle.replace(middle.find(reward), reward.size(), GetParam().member);
    SkippedCodes skipped;
    const auto list =
        ParseCodeListReply(CodeObject(code(1, R"("r")") + "," + middle + "," + code(3, R"("r")")), &skipped);
    ASSERT_TRUE(list.ok()) << list.error();
    std::vector<std::string> kept;
    for (const auto& record : *list) {
        kept.push_back(record->Code());
    }
    if (GetParam().left) {
        EXPECT_EQ(kept, (std::vector<std::string>{"C1", "C3"}));
        EXPECT_EQ(skipped.count, 1u);
        EXPECT_EQ(skipped.first, GetParam().first);
        EXPECT_GT(skipped.firstBytes, kMaxCodeTextBytes);
        EXPECT_NE(skipped.Text().find(GetParam().first), std::string::npos) << skipped.Text();
    } else {
        EXPECT_EQ(kept, (std::vector<std::string>{"C1", "C2", "C3"}));
        EXPECT_EQ(skipped.count, 0u);
    }
}

const std::string kAtLimit(kMaxCodeTextBytes, 'r');
const std::string kPastLimit(kMaxCodeTextBytes + 1, 'r');

INSTANTIATE_TEST_SUITE_P(
    Table, OversizedMemberTest,
    testing::Values(
        OversizedCase{"RewardAtTheLimit", R"("reward":")" + kAtLimit + '"', false, ""},
        OversizedCase{"RewardPastTheLimit", R"("reward":")" + kPastLimit + '"', true,
                      R"("shiftCodes" [1] / "reward")"},
        // Measured unescaped: 1,024 escapes read as 1,024 bytes.
        OversizedCase{"EscapedRewardAtTheLimit",
                      R"("reward":")" +
                          [] {
                              std::string text;
                              for (std::size_t i = 0; i < kMaxCodeTextBytes; ++i) {
                                  text += "\\n";
                              }
                              return text;
                          }() +
                          '"',
                      false, ""},
        OversizedCase{"FiveMegabyteReward", R"("reward":")" + std::string(5 << 20, 'r') + '"', true,
                      R"("shiftCodes" [1] / "reward")"},
        // Of a member named twice the last counts: a long one followed by a short one is no fault.
        OversizedCase{"LongPlatformNamedAgain", R"("reward":"r","platform":")" + kPastLimit + '"', false, ""},
        OversizedCase{"LongCodeNamedLast", R"("reward":"r","code":")" + kPastLimit + '"', true,
                      R"("shiftCodes" [1] / "code")"},
        OversizedCase{"HugeIdToken", R"("reward":"r","id":)" + std::string(kMaxCodeTextBytes + 1, '7'), true,
                      R"("shiftCodes" [1] / "id")"},
        // Members the client does not read cost nothing kept, whatever their size.
        OversizedCase{"LongUnreadMember", R"("reward":"r","note":")" + std::string(1 << 20, 'n') + '"', false,
                      ""}),
    [](const testing::TestParamInfo<OversizedCase>& p) { return std::string(p.param.name); });

TEST(ServiceRepliesTest, EveryOversizedCodeIsCountedAndTheFirstNamed) {
    std::string codes;
    for (int id = 0; id < 5; ++id) {
        const std::string reward = id % 2 == 1 ? std::string(kMaxCodeTextBytes + 1, 'r') : "r";
        codes += fmt::format(R"({}{{"id":{},"code":"C{}","reward":"{}","platform":"p","game":"g",)"
                             R"("discovery":"02/02/2022 10:00:00","expiry":null}})",
                             id == 0 ? "" : ",", id, id, reward);
    }
    SkippedCodes skipped;
    const auto list = ParseCodeListReply(CodeObject(codes), &skipped);
    ASSERT_TRUE(list.ok()) << list.error();
    EXPECT_EQ(list->size(), 3u);
    EXPECT_EQ(skipped.count, 2u);
    EXPECT_EQ(skipped.first, R"("shiftCodes" [1] / "reward")");
    EXPECT_EQ(
        skipped.Text(),
        R"(code list: left out 2 codes with a text over 1024 bytes (the first: "shiftCodes" [1] / "reward", )"
        "1025 bytes)");
}

TEST(ServiceRepliesTest, OversizedNumberThatIsNoNumberRefusesTheReply) {
    const std::string code = R"({"id":)" + std::string(kMaxCodeTextBytes, '1') +
                             R"(-1,"code":"c","reward":"r","platform":"p","game":"g",)"
                             R"("discovery":"02/02/2022 10:00:00","expiry":null})";
    EXPECT_FALSE(ParseCodeListReply(CodeObject(code)).ok());
}

// The text the app stores for a list it kept part of reads back to the same records.
TEST(ServiceRepliesTest, ReplyTextOfAListReadsBackToTheSameCodes) {
    const auto list = ParseCodeListReply(CodeObject(
        R"({"id":17,"code":"AAAAA-BBBBB-CCCCC-DDDDD-EEEEE","reward":"3 \"Golden\" Keys \u00e9","platform":"Universal",)"
        R"("game":"Borderlands 3","discovery":"01\/02\/2022 10:00:00","expiry":"05\/03\/2022 18:00:00"},)"
        R"({"id":9223372036854775807,"code":"x\\y","reward":"","platform":"p","game":"","discovery":"02/02/2022 10:00:00",)"
        R"("expiry":null})"));
    ASSERT_TRUE(list.ok()) << list.error();
    const auto again = ParseCodeListReply(CodeListReplyText(*list));
    ASSERT_TRUE(again.ok()) << again.error() << "\n" << CodeListReplyText(*list);
    ASSERT_EQ(again->size(), list->size());
    for (std::size_t i = 0; i < list->size(); ++i) {
        const ShiftCode& a = *list->at(i);
        const ShiftCode& b = *again->at(i);
        EXPECT_EQ(a.ID(), b.ID());
        EXPECT_EQ(a.Code(), b.Code());
        EXPECT_EQ(a.Reward(), b.Reward());
        EXPECT_EQ(a.Platform(), b.Platform());
        EXPECT_EQ(a.Game(), b.Game());
        EXPECT_EQ(a.DiscoveryDateTime(), b.DiscoveryDateTime());
        EXPECT_EQ(a.NeverExpires(), b.NeverExpires());
        EXPECT_EQ(a.ExpiryDateTime(), b.ExpiryDateTime());
    }
}

TEST(ServiceRepliesTest, MalformedCodeListsAreRejectedWhole) {
    const std::string good =
        R"({"id":1,"code":"c","reward":"r","platform":"p","game":"g","discovery":"02/02/2022 10:00:00","expiry":null})";
    // One bad entry costs the whole list, even after a good one. The errors give the entry's index
    // counted from zero: a good entry followed by 7 puts the fault at [1].
    const std::string cases[][2] = {
        {R"({"data":{}})", "\"shiftCodes\" is missing"},
        {R"({"data":{"shiftCodes":{}}})", "\"shiftCodes\" has type object"},
        {CodeObject(good + ",7"), "\"shiftCodes\" [1] has type number"},
        {CodeObject(
             good +
             R"(,{"code":"c","reward":"r","platform":"p","game":"g","discovery":"02/02/2022 10:00:00","expiry":null})"),
         "[1] / \"id\" is missing"},
        {CodeObject(
             R"({"id":"1","code":"c","reward":"r","platform":"p","game":"g","discovery":"02/02/2022 10:00:00","expiry":null})"),
         "[0] / \"id\" has type string"},
        {CodeObject(
             R"({"id":1,"code":5,"reward":"r","platform":"p","game":"g","discovery":"02/02/2022 10:00:00","expiry":null})"),
         "\"code\" has type number"},
        {CodeObject(
             R"({"id":1,"code":"c","reward":null,"platform":"p","game":"g","discovery":"02/02/2022 10:00:00","expiry":null})"),
         "\"reward\" has type null"},
        {CodeObject(
             R"({"id":1,"code":"c","reward":"r","game":"g","discovery":"02/02/2022 10:00:00","expiry":null})"),
         "\"platform\" is missing"},
        {CodeObject(
             R"({"id":1,"code":"c","reward":"r","platform":"p","game":[],"discovery":"02/02/2022 10:00:00","expiry":null})"),
         "\"game\" has type array"},
        {CodeObject(
             R"({"id":1,"code":"c","reward":"r","platform":"p","game":"g","discovery":"2022-02-02","expiry":null})"),
         "\"discovery\" is not a date"},
        {CodeObject(
             R"({"id":1,"code":"c","reward":"r","platform":"p","game":"g","discovery":"02/02/2022 10:00:00"})"),
         "\"expiry\" is missing"},
        {CodeObject(
             R"({"id":1,"code":"c","reward":"r","platform":"p","game":"g","discovery":"02/02/2022 10:00:00","expiry":"never"})"),
         "\"expiry\" is not a date"},
    };
    // The fragment need not be the whole message, so an error may say more, such as the path to
    // the member, without breaking the table.
    for (const auto& [text, mentions] : cases) {
        SCOPED_TRACE(text);
        const auto list = ParseCodeListReply(text);
        ASSERT_FALSE(list.ok());
        EXPECT_NE(list.error().find(mentions), std::string::npos) << list.error();
    }
}

// The list is read in one pass without a tree, so members the client never uses must still be
// checked, and a fault of shape met early must not hide that the text is no JSON at all.
TEST(ServiceRepliesTest, CodeListIsCheckedAsWholeJson) {
    const std::string members =
        R"("code":"c","reward":"r","platform":"p","game":"g","discovery":"02/02/2022 10:00:00")";
    const std::string good = R"({"id":1,)" + members + R"(,"expiry":null})";
    const std::string cases[][2] = {
        {CodeObject(good) + "}", "not valid JSON"},
        {CodeObject(good) + R"({"data":{"shiftCodes":[]}})", "not valid JSON"},
        {R"({"success":tru,"data":{"shiftCodes":[]}})", "not valid JSON"},
        {R"({"messages":[1.5e],"data":{"shiftCodes":[]}})", "not valid JSON"},
        {R"({"data":{"shiftCodes":[)" + good + R"(],"extra":"\q"}})", "not valid JSON"},
        {R"({"data":{"shiftCodes":[{"id":1,"note":nul,)" + members + R"(,"expiry":null}]}})",
         "not valid JSON"},
        {R"({"data":{"shiftCodes":7},"broken":[})", "not valid JSON"},
        {R"({"data":{"shiftCodes":[)" + good, "not valid JSON"},
        {R"({"data":{"shiftCodes":[],"deep":)" + std::string(20, '[') + std::string(20, ']') + "}}",
         "not valid JSON"},
        {CodeObject(R"({"id":1.5,)" + members + R"(,"expiry":null})"),
         "\"id\" has type number, expected integer"},
        {CodeObject(R"({"id":123456789012345678901234567890,)" + members + R"(,"expiry":null})"),
         "\"id\" has type number, expected integer"},
        {CodeObject(R"({"id":9223372036854775808,)" + members + R"(,"expiry":null})"),
         "\"id\" is out of range"},
        {"7", "has type number, expected object"},
    };
    for (const auto& [text, mentions] : cases) {
        SCOPED_TRACE(text);
        const auto list = ParseCodeListReply(text);
        ASSERT_FALSE(list.ok());
        EXPECT_NE(list.error().find(mentions), std::string::npos) << list.error();
    }

    // Depth up to the limit is a reply like any other; of a member named twice the last counts.
    const auto nested = ParseCodeListReply(
        R"({"data":{"shiftCodes":[{"id":1,"id":-2,"note":)" + std::string(12, '[') + std::string(12, ']') +
        "," + members + R"(,"expiry":"03\/03\/2022 10:00:00"}],"x":{"y":[true,false,null]}}})");
    ASSERT_TRUE(nested.ok()) << nested.error();
    ASSERT_EQ(nested->size(), 1u);
    EXPECT_EQ(nested->at(0)->ID(), "-2");
    EXPECT_EQ(common::FormatDateText(nested->at(0)->ExpiryDateTime()), "03/03/2022 10:00:00");
}

TEST(ServiceRepliesTest, RequestBodiesAreCompactJsonInFieldOrder) {
    // The texts are compared character by character, so the member order and the absence of spaces
    // count. The quote inside the password must come out escaped or the body would not be valid
    // JSON.
    EXPECT_EQ(Session("reader", "p\"w").ToJson(), R"({"username":"reader","password":"p\"w"})");
    EXPECT_EQ(RefreshToken("abc").ToJson(), R"({"refresh_token":"abc"})");
    // The fields left unset are written as empty strings and not dropped, so the body has the same
    // members whatever was filled in.
    Response response;
    response.statuscode = "200";
    response.success = true;
    response.messages = {"ok"};
    EXPECT_EQ(response.ToJson(),
              R"({"statuscode":"200","success":true,"messages":["ok"],"session_id":"","access_token":"",)"
              R"("access_token_expiry":"","refresh_token":"","refresh_token_expiry":""})");
}

}  // namespace
}  // namespace kf
