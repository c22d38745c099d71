// Webhooks and automatic pushes on the real server: pushes accepted by a real mosquitto broker are
// delivered, signed, to a local receiver; failed deliveries are retried, survive a crash of the
// server, and end with the webhook marked failing; new codes are announced once on their topic.
#include <gtest/gtest.h>
#include <openssl/hmac.h>

#include <fmt/format.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "Backend.h"
#include "support/HttpTestClient.h"
#include "support/MosquittoBroker.h"
#include "support/MqttProbe.h"
#include "support/PostgresCluster.h"
#include "support/PushGatewayServer.h"
#include "support/ScriptedHttpServer.h"
#include "support/ServerProcess.h"

namespace {

using namespace std::chrono_literals;
using kftest::Backend;
using kftest::BackendName;
using nlohmann::json;

// The push that tests send when they give no packet of their own. Later checks repeat its title
// and text word for word, so a change here must be made there too.
const std::string kPacket =
    R"({"to":"/topics/bl3","notification":{"body":"A new code is out","title":"New Shift Code"}})";

// Computes the signature with OpenSSL directly, apart from the server's own signing. The buffer
// has room for the largest digest; HMAC stores the real length in `size`, 32 bytes for SHA-256, so
// the result is 64 lowercase hex digits.
std::string HexHmacSha256(const std::string& key, const std::string& text) {
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
         reinterpret_cast<const unsigned char*>(text.data()), text.size(), mac, &size);
    std::string hex;
    for (unsigned int i = 0; i < size; ++i) {
        // Two digits with a leading zero: byte 10 must become "0a", or the text would be too short
        // to compare equal.
        hex += fmt::format("{:02x}", mac[i]);
    }
    return hex;
}

// Polls `done` until it holds or `timeout` passes.
template <typename Done>
bool WaitFor(Done done, std::chrono::milliseconds timeout = 15s) {
    // The steady clock keeps the wait the same length when the system time is changed.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (done()) {
            return true;
        }
        std::this_thread::sleep_for(20ms);
    }
    // One last look, since the condition may have come true during the final sleep.
    return done();
}

// What AddWebhook reads from the printed output; id 0 and an empty secret mean that the command
// could not be run.
struct AddedWebhook {
    int id = 0;
    std::string secret;
};

class WebhookTest : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override {
        if (!kftest::MosquittoBroker::Installed()) {
            GTEST_SKIP() << "mosquitto is not installed";
        }
        if (GetParam() == Backend::Postgres) {
            auto url = kftest::PostgresOrSkip();
            if (!url) {
                return;
            }
            database_ = url.value();
        }
        ASSERT_TRUE(broker_.Start().ok()) << broker_.Log();
    }

    // Starts the server with the push gateway and the given extra options.
    void StartServer(std::vector<std::string> extraArgs, bool sampleCodes = false) {
        kftest::ServerOptions options;
        if (!sampleCodes) {
            options.codesFile.clear();
        }
        options.database = database_;
        options.extraServeArgs = std::move(extraArgs);
        server_ = std::make_unique<kftest::ServerProcess>(kftest::WithPushGateway(options, broker_, key_));
        ASSERT_TRUE(server_->Start().ok()) << server_->Log();
        ASSERT_TRUE(kftest::WaitForPushGateway(*server_)) << server_->Log();
        client_ = std::make_unique<kftest::HttpTestClient>("127.0.0.1", server_->Port());
    }

    // Registers the webhook through the command line and takes the id and the secret from the text
    // it prints.
    AddedWebhook AddWebhook(const std::string& url, const std::string& topic,
                            const std::string& format = "json") {
        auto added = server_->RunCommand({"webhook", "add", url, "--topic", topic, "--format", format});
        EXPECT_TRUE(added.ok()) << added.error();
        if (!added.ok()) {
            return {};
        }
        EXPECT_EQ(added.value().exitCode, 0) << added.value().output;
        AddedWebhook hook;
        const std::string& text = added.value().output;
        // "webhook " is eight characters long, so atoi starts at the id and stops at the first
        // character that is no digit: "added webhook 1 for topic bl3" gives 1.
        hook.id = std::atoi(text.c_str() + text.find("webhook ") + 8);
        const auto at = text.find("secret: ");
        // The secret is the 64 characters after the eight of "secret: ". A shorter or absent one
        // is caught by the size check below.
        if (at != std::string::npos) {
            hook.secret = text.substr(at + 8, 64);
        }
        EXPECT_EQ(hook.secret.size(), 64u) << text;
        return hook;
    }

    // The tests' view of the recorded delivery state. On failure it returns an empty text, in
    // which no state is found, and the EXPECT has already failed the test.
    std::string WebhookList() {
        auto listed = server_->RunCommand({"webhook", "list"});
        EXPECT_TRUE(listed.ok() && listed.value().exitCode == 0);
        return listed.ok() ? listed.value().output : std::string();
    }

    // Returns the HTTP status, or 0 when no reply came, which matches none of the statuses the
    // callers expect.
    int SendPush(const std::string& packet = kPacket) {
        auto reply = client_->Send("POST", "/push/send", packet, {{"Authorization", key_}});
        EXPECT_TRUE(reply.ok()) << reply.error();
        return reply.ok() ? reply.value().status : 0;
    }

    std::string database_;
    const std::string key_ = "key=" + kftest::RandomHex(24);
    kftest::MosquittoBroker broker_;
    kftest::ScriptedHttpServer receiver_;
    std::unique_ptr<kftest::ServerProcess> server_;
    std::unique_ptr<kftest::HttpTestClient> client_;
};

TEST_P(WebhookTest, AcceptedPushesReachTheTopicsWebhooksSignedInTheirFormat) {
    StartServer({});
    kftest::ScriptedHttpServer chat;
    kftest::ScriptedHttpServer otherTopic;
    const auto hook = AddWebhook(receiver_.BaseUrl() + "/hook?x=1", "bl3");
    AddWebhook(chat.BaseUrl() + "/chat", "bl3", "discord");
    AddWebhook(otherTopic.BaseUrl() + "/other", "bl2");
    receiver_.SetHandler([](const kftest::RecordedRequest&) { return kftest::ScriptedReply::Json(204, ""); });
    chat.SetHandler([](const kftest::RecordedRequest&) { return kftest::ScriptedReply::Json(200, "{}"); });

    const auto before = std::chrono::system_clock::now();
    ASSERT_EQ(SendPush(), 200);
    ASSERT_TRUE(WaitFor([&] { return receiver_.RequestCount() == 1 && chat.RequestCount() == 1; }))
        << server_->Log();

    const auto request = receiver_.Requests().at(0);
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/hook?x=1");
    EXPECT_EQ(request.Header("Content-Type").value_or(""), "application/json");
    const auto body = json::parse(request.body);
    EXPECT_EQ(body["topic"], "bl3");
    EXPECT_EQ(body["title"], "New Shift Code");
    EXPECT_EQ(body["body"], "A new code is out");
    EXPECT_FALSE(body["message_id"].get<std::string>().empty());

    // The receiver's check: the HMAC of "<timestamp>.<body>" under the secret, and a fresh timestamp.
    const std::string timestamp = request.Header("X-Keyfinch-Timestamp").value_or("");
    const long long sent = std::atoll(timestamp.c_str());
    const long long then =
        std::chrono::duration_cast<std::chrono::seconds>(before.time_since_epoch()).count();
    EXPECT_GE(sent, then - 1);
    EXPECT_LE(sent, then + 30);
    EXPECT_EQ(request.Header("X-Keyfinch-Signature").value_or(""),
              "sha256=" + HexHmacSha256(hook.secret, timestamp + "." + request.body));
    EXPECT_NE(request.Header("X-Keyfinch-Signature").value_or(""),
              "sha256=" + HexHmacSha256(hook.secret + "0", timestamp + "." + request.body));

    const auto chatBody = json::parse(chat.Requests().at(0).body);
    EXPECT_EQ(chatBody["content"], "New Shift Code\nA new code is out");

    // A refused push is delivered nowhere; the other topic's webhook never heard of any.
    EXPECT_EQ(SendPush(R"({"to":"/topics/bl9","notification":{"body":"b","title":"t"}})"), 400);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(receiver_.RequestCount(), 1u);
    EXPECT_EQ(otherTopic.RequestCount(), 0u);
    const std::string listed = WebhookList();
    EXPECT_NE(listed.find(std::to_string(hook.id) + "\t" + receiver_.BaseUrl() +
                          "/hook?x=1\tbl3\tjson\tdelivered (HTTP 204)"),
              std::string::npos)
        << listed;
    EXPECT_NE(listed.find("\tbl2\tjson\tno deliveries yet"), std::string::npos) << listed;
}

TEST_P(WebhookTest, AFailedDeliveryIsRetriedAndARedirectIsNotFollowed) {
    StartServer({"--webhook-first-retry", "100"});
    kftest::ScriptedHttpServer elsewhere;
    AddWebhook(receiver_.BaseUrl() + "/hook", "bl3");
    kftest::ScriptedReply redirect = kftest::ScriptedReply::Json(302, "");
    redirect.headers = {{"Location", elsewhere.BaseUrl() + "/taken"}};
    receiver_.Queue(kftest::ScriptedReply::Json(500, "{}"));
    receiver_.Queue(redirect);
    receiver_.Queue(kftest::ScriptedReply::CloseConnection());
    receiver_.Queue(kftest::ScriptedReply::Json(200, "{}"));

    ASSERT_EQ(SendPush(), 200);
    ASSERT_TRUE(WaitFor([&] { return receiver_.RequestCount() == 4; })) << server_->Log();
    ASSERT_TRUE(WaitFor([&] { return WebhookList().find("delivered (HTTP 200)") != std::string::npos; }));
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(receiver_.RequestCount(), 4u) << "delivered once, then no more";
    EXPECT_EQ(elsewhere.RequestCount(), 0u);
    const auto requests = receiver_.Requests();
    for (const auto& request : requests) {
        EXPECT_EQ(request.body, requests.front().body) << "every attempt carries the same message";
    }
    EXPECT_NE(server_->Log().find("delivery failed (HTTP 500)"), std::string::npos) << server_->Log();
}

TEST_P(WebhookTest, PendingDeliveriesSurviveACrashOfTheServer) {
    StartServer({"--webhook-first-retry", "300"});
    AddWebhook(receiver_.BaseUrl() + "/hook", "bl3");
    // Refused once, then the retry hangs: the server is killed while it holds the delivery's claim.
    receiver_.Queue(kftest::ScriptedReply::Json(503, "{}"));
    receiver_.Queue(kftest::ScriptedReply::Hang());
    receiver_.SetHandler(
        [](const kftest::RecordedRequest&) { return kftest::ScriptedReply::Json(200, "{}"); });
    ASSERT_EQ(SendPush(), 200);
    ASSERT_TRUE(WaitFor([&] { return receiver_.RequestCount() == 2; })) << server_->Log();
    EXPECT_NE(server_->Log().find("delivery failed (HTTP 503)"), std::string::npos) << server_->Log();
    server_->Kill();

    // The only instance is back: its dead claim is taken back at once, not after the claim's lease
    // (the attempt timeout and half a minute).
    ASSERT_TRUE(server_->Restart().ok()) << server_->Log();
    const auto restarted = std::chrono::steady_clock::now();
    ASSERT_TRUE(WaitFor([&] { return receiver_.RequestCount() == 3; }, 10s))
        << "the claim of the crashed server was left to run out\n"
        << server_->Log();
    RecordProperty("ms_from_restart_to_delivery",
                   static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now() - restarted)
                                        .count()));
    ASSERT_TRUE(WaitFor([&] { return WebhookList().find("delivered (HTTP 200)") != std::string::npos; }))
        << server_->Log();
    const auto requests = receiver_.Requests();
    EXPECT_EQ(requests.back().body, requests.front().body);
    EXPECT_EQ(json::parse(requests.back().body)["title"], "New Shift Code");
}

TEST_P(WebhookTest, AClaimIsKeptWhileItsInstanceLivesAndTakenBackWhenItDies) {
    StartServer({});
    AddWebhook(receiver_.BaseUrl() + "/hook", "bl3");
    receiver_.Queue(kftest::ScriptedReply::Hang());
    receiver_.SetHandler(
        [](const kftest::RecordedRequest&) { return kftest::ScriptedReply::Json(200, "{}"); });
    ASSERT_EQ(SendPush(), 200);
    ASSERT_TRUE(WaitFor([&] { return receiver_.RequestCount() == 1; })) << server_->Log();
    const std::string first = receiver_.Requests().at(0).body;

    // A second instance on the same database, and a push through it: it delivers its own push and
    // leaves the first instance's claim alone, since that instance is alive and may yet answer.
    kftest::ServerOptions options;
    options.accounts.clear();
    options.codesFile.clear();
    options.database = server_->Database();
    kftest::ServerProcess second(kftest::WithPushGateway(options, broker_, key_));
    ASSERT_TRUE(second.Start().ok()) << second.Log();
    ASSERT_TRUE(kftest::WaitForPushGateway(second)) << second.Log();
    kftest::HttpTestClient secondClient("127.0.0.1", second.Port());
    auto sent = secondClient.Send("POST", "/push/send",
                                  R"({"to":"/topics/bl3","notification":{"body":"b","title":"Second"}})",
                                  {{"Authorization", key_}});
    ASSERT_TRUE(sent.ok() && sent.value().status == 200);
    ASSERT_TRUE(WaitFor([&] { return WebhookList().find("delivered (HTTP 200)") != std::string::npos; }))
        << second.Log();
    ASSERT_EQ(receiver_.RequestCount(), 2u) << "the live instance's claim was taken";
    EXPECT_EQ(json::parse(receiver_.Requests().at(1).body)["title"], "Second");

    // Once the first instance is gone, the second takes its claim back without waiting for the lease.
    server_->Kill();
    ASSERT_TRUE(WaitFor([&] { return receiver_.RequestCount() == 3; })) << second.Log();
    EXPECT_EQ(receiver_.Requests().at(2).body, first);
}

// A receiver that takes the request and never answers (the attempt runs into its 10 s limit) holds
// up only its own deliveries: the receiver beside it gets each push at once, and the hanging one
// gets one request at a time.
TEST_P(WebhookTest, AHangingReceiverDelaysNoOtherOne) {
    StartServer({});
    kftest::ScriptedHttpServer hanging;
    kftest::ScriptedHttpServer healthy;
    hanging.SetHandler([](const kftest::RecordedRequest&) { return kftest::ScriptedReply::Hang(); });
    healthy.SetHandler([](const kftest::RecordedRequest&) { return kftest::ScriptedReply::Json(200, "{}"); });
    AddWebhook(hanging.BaseUrl() + "/hook", "bl3");  // the first webhook: the first one attempted
    AddWebhook(healthy.BaseUrl() + "/hook", "bl3");

    for (std::size_t push = 1; push <= 3; ++push) {
        SCOPED_TRACE(push);
        const auto sent = std::chrono::steady_clock::now();
        ASSERT_EQ(SendPush(), 200);
        ASSERT_TRUE(WaitFor([&] { return healthy.RequestCount() == push; }, 5s))
            << "the healthy receiver waited for the hanging one\n"
            << server_->Log();
        RecordProperty("ms_to_the_healthy_receiver_" + std::to_string(push),
                       static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                            std::chrono::steady_clock::now() - sent)
                                            .count()));
        ASSERT_TRUE(WaitFor([&] { return hanging.RequestCount() == 1; }));
    }
    EXPECT_EQ(hanging.RequestCount(), 1u)
        << "a second request to the receiver that has not answered the first";
}

TEST_P(WebhookTest, AWebhookRefusingForTheWholeRetryWindowIsMarkedFailing) {
    StartServer({"--webhook-first-retry", "200", "--webhook-retry-window", "2"});
    const auto hook = AddWebhook(receiver_.BaseUrl() + "/hook", "bl3");
    receiver_.SetHandler(
        [](const kftest::RecordedRequest&) { return kftest::ScriptedReply::Json(500, "{}"); });
    ASSERT_EQ(SendPush(), 200);
    ASSERT_TRUE(server_->WaitForLog("webhook " + std::to_string(hook.id) + " failing")) << server_->Log();
    const auto attempts = receiver_.RequestCount();
    EXPECT_GE(attempts, 2u);
    EXPECT_LE(attempts, 4u) << "waits grow: 200, 400, 800, 1600 ms, the last past two seconds";
    EXPECT_NE(WebhookList().find("\tfailing: gave up"), std::string::npos) << WebhookList();
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(receiver_.RequestCount(), attempts) << "the delivery was given up";

    // A later push is still attempted; its success clears the mark.
    receiver_.SetHandler(
        [](const kftest::RecordedRequest&) { return kftest::ScriptedReply::Json(200, "{}"); });
    ASSERT_EQ(SendPush(), 200);
    ASSERT_TRUE(WaitFor([&] { return WebhookList().find("\tdelivered (HTTP 200)") != std::string::npos; }));
    EXPECT_EQ(WebhookList().find("failing"), std::string::npos);
}

TEST_P(WebhookTest, EachNewCodeIsAnnouncedOnceOnTheAutoPushTopicAndItsWebhooks) {
    StartServer({"--auto-push", "bl3"}, /*sampleCodes=*/true);
    kftest::MqttProbe device(broker_.Url());
    ASSERT_TRUE(device.Subscribe("keyfinch/topics/#").ok());
    AddWebhook(receiver_.BaseUrl() + "/hook", "bl3");
    receiver_.SetHandler(
        [](const kftest::RecordedRequest&) { return kftest::ScriptedReply::Json(200, "{}"); });
    // The codes stored before are old news.
    EXPECT_FALSE(device.WaitForMessage(1500ms).has_value());

    auto login = client_->Send("POST", "/sessions", R"({"username":"admin","password":"admin-password"})");
    ASSERT_TRUE(login.ok() && login.value().status == 201);
    const std::string token = login.value().Json()["data"]["access_token"];
    const std::string code =
        R"({"code":"ZZZZZ-YYYYY-XXXXX-WWWWW-VVVVV","reward":"3 Golden Keys","platform":"Universal",)"
        R"("game":"Borderlands 2","discovery":"now","expiry":null})";
    auto added = client_->SendAuthorized("POST", "/codes", token, code);
    ASSERT_TRUE(added.ok() && added.value().status == 201)
        << (added.ok() ? added.value().body : added.error());
    const int id = added.value().Json()["data"]["id"];

    auto message = device.WaitForMessage(10s);
    ASSERT_TRUE(message.has_value()) << server_->Log();
    EXPECT_EQ(message->topic, "keyfinch/topics/bl3");
    const auto payload = json::parse(message->payload);
    EXPECT_EQ(payload["notification"]["title"], "New Code!");
    EXPECT_EQ(payload["notification"]["body"], "3 Golden Keys for Borderlands 2");
    ASSERT_TRUE(WaitFor([&] { return receiver_.RequestCount() == 1; })) << server_->Log();
    EXPECT_EQ(json::parse(receiver_.Requests().at(0).body)["message_id"], payload["message_id"]);

    // Neither an edit, nor the same code sent again, nor a restart announces it again; a code
    // imported while the server was stopped is announced when it is back, and a code imported by
    // another process while it runs is announced too.
    auto edited = client_->SendAuthorized("PATCH", "/codes/" + std::to_string(id), token,
                                          R"({"reward":"5 Golden Keys"})");
    ASSERT_TRUE(edited.ok() && edited.value().status == 200);
    auto again = client_->SendAuthorized("POST", "/codes", token, code);
    ASSERT_TRUE(again.ok());
    kftest::TempFolder folder{"webhook-import"};
    const auto import = [&](const std::string& text, const std::string& reward) {
        const auto file = folder.Path() / (reward + ".json");
        std::ofstream(file)
            << R"([{"code":")" << text << R"(","reward":")" << reward
            << R"(","platform":"PC","game":"Borderlands 3","discovery":"now","expiry":null}])";
        auto imported = server_->RunCommand({"codes", "import", file.string()});
        ASSERT_TRUE(imported.ok() && imported.value().exitCode == 0)
            << (imported.ok() ? imported.value().output : imported.error());
    };
    ASSERT_TRUE(server_->Stop().ok()) << server_->Log();
    import("PPPPP-RRRRR-SSSSS-TTTTT-UUUUU", "Head");
    ASSERT_TRUE(server_->Restart().ok()) << server_->Log();
    message = device.WaitForMessage(10s);
    ASSERT_TRUE(message.has_value()) << server_->Log();
    EXPECT_EQ(json::parse(message->payload)["notification"]["body"], "Head for Borderlands 3");
    EXPECT_FALSE(device.WaitForMessage(1500ms).has_value());

    import("QQQQQ-RRRRR-SSSSS-TTTTT-UUUUU", "Skin");
    message = device.WaitForMessage(10s);
    ASSERT_TRUE(message.has_value()) << server_->Log();
    EXPECT_EQ(json::parse(message->payload)["notification"]["body"], "Skin for Borderlands 3");
    EXPECT_FALSE(device.WaitForMessage(1500ms).has_value());
    EXPECT_TRUE(WaitFor([&] { return receiver_.RequestCount() == 3; }));
}

// Runs every TEST_P above once for each backend, with BackendName supplying the suffix of the test
// name.
INSTANTIATE_TEST_SUITE_P(Backends, WebhookTest, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         BackendName);

TEST(WebhookCommandsTest, WebhooksAreAddedListedAndRemovedAndBadInputExitsTwo) {
    kftest::TempFolder folder{"webhook-cli"};
    // All commands below share this one file, so each sees what the earlier ones stored, and the
    // order of the calls matters.
    const std::string database = "sqlite:" + (folder.Path() / "k.db").string();
    const auto run = [&](std::vector<std::string> args) {
        // A bare `webhook` is run without the database option, so that its usage message is what
        // gets tested.
        if (args.size() > 1) {
            args.push_back("--database");
            args.push_back(database);
        }
        args.insert(args.begin(), kftest::ServerProcess::BinaryPath().string());
        auto result = kftest::RunChild(args, {});
        EXPECT_TRUE(result.ok());
        // The default result has exit code -1, which equals none of the expected codes.
        return result.ok() ? result.value() : kftest::ChildResult{};
    };
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        const char* says;
    };
    // The order matters for the last entry: `list` gets a database path like the others but must
    // find no database there, so the refused commands before it must not have created one.
    const std::vector<Case> refused{
        {{"webhook", "add", "http://example.org/hook", "--topic", "bl3"}, 2, "https://"},
        {{"webhook", "add", "ftp://127.0.0.1/hook", "--topic", "bl3"}, 2, "https://"},
        {{"webhook", "add", "https://user:pw@example.org/hook", "--topic", "bl3"}, 2, "user name"},
        {{"webhook", "add", "https://example.org/hook", "--topic", "bl 3"}, 2, "topic"},
        {{"webhook", "add", "https://example.org/hook"}, 2, "--topic"},
        {{"webhook", "add", "https://example.org/hook", "--topic", "bl3", "--format", "xml"}, 2, "xml"},
        {{"webhook", "remove", "one"}, 2, "one"},
        {{"webhook"}, 2, "add, list, remove"},
        {{"webhook", "list"}, 2, "no database"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.args.back());
        const auto result = run(c.args);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.output;
        // Many mistakes share exit code 2, so the message must also name the right one.
        EXPECT_NE(result.output.find(c.says), std::string::npos) << result.output;
    }

    auto added = run({"webhook", "add", "https://example.org/hook", "--topic", "bl3", "--format", "discord"});
    ASSERT_EQ(added.exitCode, 0) << added.output;
    EXPECT_NE(added.output.find("added webhook 1 for topic bl3"), std::string::npos) << added.output;
    EXPECT_NE(added.output.find("secret: "), std::string::npos);
    // Plain http is accepted for this loopback address, while the first refused case has it with a
    // public host name.
    ASSERT_EQ(run({"webhook", "add", "http://[::1]:9/h", "--topic", "bl2"}).exitCode, 0);
    auto listed = run({"webhook", "list"});
    EXPECT_EQ(listed.output,
              "1\thttps://example.org/hook\tbl3\tdiscord\tno deliveries yet\n"
              "2\thttp://[::1]:9/h\tbl2\tjson\tno deliveries yet\n");
    EXPECT_EQ(listed.output.find(added.output.substr(added.output.find("secret: ") + 8, 64)),
              std::string::npos)
        << "the secret is shown once";
    EXPECT_EQ(run({"webhook", "remove", "1"}).exitCode, 0);
    const auto again = run({"webhook", "remove", "1"});
    // An unknown id gives 1, unlike malformed input such as "one", which gives 2.
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_NE(again.output.find("no webhook with id 1"), std::string::npos);
    // The remaining webhook keeps its id 2 after the first is removed.
    EXPECT_EQ(run({"webhook", "list"}).output, "2\thttp://[::1]:9/h\tbl2\tjson\tno deliveries yet\n");

    // Automatic pushes need the gateway.
    const auto serve = run({"serve", "--listen", "127.0.0.1:0", "--auto-push", "bl3"});
    EXPECT_EQ(serve.exitCode, 2) << serve.output;
    EXPECT_NE(serve.output.find("--auto-push needs the push gateway"), std::string::npos) << serve.output;
}

}  // namespace
