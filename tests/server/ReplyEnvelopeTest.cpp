// The one envelope of every reply, and the cached code list built around the same envelope.
#include "server/ReplyEnvelope.h"

#include <gtest/gtest.h>

#include "server/CodeJson.h"
#include "server/EncodedCodeList.h"

namespace server {
namespace {

TEST(ReplyEnvelopeTest, SuccessFollowsTheStatusAndDataIsAlwaysAnObject) {
    struct Case {
        int status;
        nlohmann::ordered_json data;
        const char* text;
    };
    // The second and third rows give data that is not an object, null and an empty array, and both
    // must come out as {}. Clients can then look up members in data without checking its type
    // first.
    const Case cases[] = {
        {201, {{"id", 4}}, R"({"statusCode":201,"success":true,"messages":["m"],"data":{"id":4}})"},
        {404, nullptr, R"({"statusCode":404,"success":false,"messages":["m"],"data":{}})"},
        {200, nlohmann::ordered_json::array(),
         R"({"statusCode":200,"success":true,"messages":["m"],"data":{}})"},
    };
    // The comparison is on the dumped text, so the order of the members counts as well as their
    // values.
    for (const Case& c : cases) {
        EXPECT_EQ(Envelope(c.status, {"m"}, c.data).dump(), c.text);
    }
}

TEST(ReplyEnvelopeTest, TheCachedListIsTheSameEnvelope) {
    StoredCode first;
    first.id = 3;
    first.fields.code = "AAAAA-AAAAA-AAAAA-AAAAA-AAAAA";
    StoredCode second = first;
    second.id = 9;
    // No code, one code and two codes cover the empty list and the comma between entries.
    for (const std::vector<StoredCode>& codes : {std::vector<StoredCode>{}, std::vector<StoredCode>{first},
                                                 std::vector<StoredCode>{first, second}}) {
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        for (const StoredCode& code : codes) {
            list.push_back(CodeObject(code));
        }
        // Encode's body must equal the general envelope byte for byte, so a change to one of them
        // alone fails here.
        EXPECT_EQ(EncodedCodeList::Encode(codes).body, Envelope(200, {}, {{"shiftCodes", list}}).dump());
    }
}

}  // namespace
}  // namespace server
