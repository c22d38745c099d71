// The code editor and the real keyfinch-server agree on every field text: what the editor lets
// through, the service stores; what the editor refuses, the service refuses too.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "CodeFieldCases.h"
#include "common/CodeFields.h"
#include "support/HttpTestClient.h"
#include "support/ServerProcess.h"

namespace kftest {

namespace {

bool EditorTakes(int field, const std::string& text) {
    return common::IsValidFieldText(common::kCodeFields[static_cast<std::size_t>(field)], text);
}

TEST(CodeFieldServerAgreement, TheServiceStoresExactlyWhatTheEditorLetsThrough) {
    kftest::ServerOptions serverOptions;
    serverOptions.codesFile.clear();
    kftest::ServerProcess service(serverOptions);
    ASSERT_TRUE(service.Start().ok()) << service.Log();
    kftest::HttpTestClient client("127.0.0.1", service.Port());
    const auto session =
        client.Send("POST", "/sessions", R"({"username":"admin","password":"admin-password"})");
    ASSERT_TRUE(session.ok());
    ASSERT_EQ(session.value().status, 201) << session.value().body;
    const std::string token = session.value().Json()["data"]["access_token"].get<std::string>();

    int index = 0;
    for (const FieldCase& c : CodeFieldCases()) {
        SCOPED_TRACE(::testing::Message() << "field " << c.field << " '" << c.text << "'");
        ASSERT_EQ(EditorTakes(c.field, c.text), c.valid);
        nlohmann::ordered_json body;
        for (int i = 0; i < 6; ++i) {
            body[kMemberNames[static_cast<std::size_t>(i)]] = kGood[static_cast<std::size_t>(i)];
        }
        // A code of its own for every case, so no post collides with an earlier one.
        body["code"] = fmt::format("ABCDE-12345-FGHIJ-67890-{:05}", index++);
        body[kMemberNames[static_cast<std::size_t>(c.field)]] = c.text;
        const auto posted = client.SendAuthorized("POST", "/codes", token, body.dump());
        ASSERT_TRUE(posted.ok());
        EXPECT_EQ(posted.value().status, c.valid ? 201 : 400) << posted.value().body;
    }
}

}  // namespace
}  // namespace kftest
