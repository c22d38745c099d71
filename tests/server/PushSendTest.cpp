// POST /push/send on the real server, publishing to a real mosquitto broker that runs the
// repository's configuration and ACL: who may send, which packets are taken, and what the sender
// is told when the broker is away.
#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <thread>

#include "support/HttpTestClient.h"
#include "support/MosquittoBroker.h"
#include "support/MqttProbe.h"
#include "support/PushGatewayServer.h"
#include "support/ServerProcess.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// The packet the server must accept, used wherever a test needs a send that fails for no reason of
// its own. Its address /topics/bl3 is published under the broker topic keyfinch/topics/bl3.
const std::string kPacket =
    R"({"to":"/topics/bl3","collapse_key":"type_a","notification":{"body":"A new code is out","title":"New Shift Code","sound":"default"}})";

kftest::ServerOptions PushOptions() {
    kftest::ServerOptions options;
    options.codesFile.clear();
    // One I/O thread: a send waiting for the broker must not hold it.
    options.threads = 1;
    // Long enough that a request made meanwhile is answered well within it on a loaded machine.
    options.extraServeArgs = {"--push-ack-timeout", "4000", "--metrics-listen", "127.0.0.1:0"};
    return options;
}

// The search goes on one character after each hit, so overlapping hits count too: "aa" occurs
// twice in "aaa". The tests use it to show that a log message is absent.
int CountOf(const std::string& text, const std::string& needle) {
    int count = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
        ++count;
    }
    return count;
}

// The server of these tests, with its gateway on `broker` under the push server key `key`.
kftest::ServerOptions PushServer(const kftest::MosquittoBroker& broker, const std::string& key) {
    return kftest::WithPushGateway(PushOptions(), broker, key);
}

// Sets `name` in the server's environment, replacing what PushServer put there.
void SetServeEnvironment(kftest::ServerOptions& options, const std::string& name, const std::string& value) {
    auto& environment = options.serveEnvironment;
    // The old entry is removed before the new one is added, so the list never holds two values for
    // this name and the result does not depend on which of them would win.
    std::erase_if(environment, [&](const auto& entry) { return entry.first == name; });
    environment.emplace_back(name, value);
}

// Runs a broker and a server joined by the push gateway, and gives each test two clients: client_
// for pushes and metrics_ for watching the server while a push is still open. Tests stop, freeze
// or kill the broker through broker_ and then look at what the sender is told.
class PushSendTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip or a failed ASSERT in SetUp keeps the test body from running, so the bodies can
        // use server_ and the clients without checking them for null.
        if (!kftest::PushGatewayServer::Installed()) {
            GTEST_SKIP() << "mosquitto is not installed";
        }
        ASSERT_TRUE(push_.Start().ok()) << push_.Log();
        server_ = &push_.Server();
        client_ = std::make_unique<kftest::HttpTestClient>("127.0.0.1", server_->Port());
        std::smatch port;
        // The match results point into this string, so it must be a named copy that lives until
        // the port has been read from them below.
        const std::string log = server_->Log();
        ASSERT_TRUE(
            std::regex_search(log, port, std::regex(R"(metrics on http://127\.0\.0\.1:(\d+)/metrics)")))
            << log;
        // The scrapes need a client of their own because client_ may be blocked in another thread,
        // waiting for the answer to a push.
        metrics_ = std::make_unique<kftest::HttpTestClient>("127.0.0.1",
                                                            static_cast<std::uint16_t>(std::stoi(port[1])));
    }

    // Waits until the server has published a push that the broker has not acknowledged yet, as its
    // metrics tell.
    bool WaitForAPushAwaitingAck() {
        // The line breaks on both sides make this match a whole line, so a value such as 10 does
        // not pass for 1. It also means that exactly one push is waiting.
        const std::string series = "\nkeyfinch_push_awaiting_ack 1\n";
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < deadline) {
            auto scrape = metrics_->Send("GET", "/metrics");
            // A failed scrape is not an error here; the loop tries again until the deadline.
            if (scrape.ok() && scrape.value().body.find(series) != std::string::npos) {
                return true;
            }
            std::this_thread::sleep_for(10ms);
        }
        // The timeout is returned and not asserted, because callers have a running thread to join
        // before they may fail.
        return false;
    }

    // An empty authorization sends no such header at all. The Result tells a failed connection
    // from an HTTP refusal: a 401 or 503 is still ok() and is found in the status.
    common::Result<kftest::HttpResult> Send(const std::string& body, const std::string& authorization) {
        kftest::HeaderList headers;
        if (!authorization.empty()) {
            headers.emplace_back("Authorization", authorization);
        }
        return client_->Send("POST", "/push/send", body, headers);
    }

    // After a broker outage: the gateway connects again by itself, and the same packet, sent
    // again, is accepted and reaches a device.
    void RestartTheBrokerAndSendAgain() {
        ASSERT_TRUE(broker_.Restart().ok()) << broker_.Log();
        ASSERT_TRUE(kftest::WaitForPushGateway(*server_, 2)) << server_->Log();
        // The probe connects after the restart and subscribes before the send, so the message
        // cannot be published before anyone listens.
        kftest::MqttProbe device(broker_.Url());
        ASSERT_TRUE(device.Subscribe("keyfinch/topics/#").ok());
        auto up = Send(kPacket, key_);
        ASSERT_TRUE(up.ok()) << up.error();
        ASSERT_EQ(up.value().status, 200) << up.value().body;
        // A packet sent again keeps a failed attempt's id, so a device that got both shows it once.
        const auto id = up.value().Json()["data"]["message_id"];
        bool delivered = false;
        // Messages with another id are passed over, so one left from earlier does not fail the
        // test. The loop ends on the wanted id or when ten seconds go by without a message.
        while (auto message = device.WaitForMessage(10s)) {
            if (json::parse(message->payload)["message_id"] == id) {
                delivered = true;
                break;
            }
        }
        EXPECT_TRUE(delivered);
    }

    // push_ must stay the first of these members: broker_ and key_ are references obtained from
    // it, and members are initialised in the order of their declaration.
    kftest::PushGatewayServer push_{PushOptions()};
    kftest::MosquittoBroker& broker_ = push_.Broker();
    const std::string& key_ = push_.Key();
    // Not owned: it points to the server inside push_ and is set once that has started.
    kftest::ServerProcess* server_ = nullptr;
    std::unique_ptr<kftest::HttpTestClient> client_;
    std::unique_ptr<kftest::HttpTestClient> metrics_;
};

TEST_F(PushSendTest, RefusesWhatALegacyPushServiceWouldAndPublishesOnlyTheGoodPacket) {
    // The probe subscribes before the first request, so a refused packet that was published after
    // all would be seen.
    kftest::MqttProbe device(broker_.Url());
    ASSERT_TRUE(device.Subscribe("keyfinch/topics/#").ok());

    struct Case {
        const char* what;
        std::string body;
        std::string authorization;
        int status;
        std::string names = {};  // a text the reply's message must hold
    };
    // The rule of the code texts: no control character, no bidirectional override or isolate.
    const auto texts = [](const std::string& title, const std::string& body, const std::string& more = "") {
        return R"({"to":"/topics/bl3")" + more + R"(,"notification":{"title":")" + title + R"(","body":")" +
               body + R"("}})";
    };
    // Each row has one thing wrong. The rows on the key carry the good packet and expect 401; the
    // rows on the packet carry the right key and expect 400. This way the status shows which check
    // refused the request. The key must match in full: a shorter, a longer and a prefixed form are
    // all refused.
    const std::vector<Case> refused{
        {"missing key", kPacket, "", 401},
        {"wrong key", kPacket, "key=" + kftest::RandomHex(24), 401},
        {"prefix of the key", kPacket, key_.substr(0, key_.size() - 1), 401},
        {"key and more", kPacket, key_ + "0", 401},
        {"bearer form of the key", kPacket, "Bearer " + key_, 401},
        {"not JSON", R"({"to":"/topics/bl3",)", key_, 400},
        {"not an object", R"(["/topics/bl3"])", key_, 400},
        {"no address", R"({"notification":{"body":"b","title":"t"}})", key_, 400},
        {"address not a string", R"({"to":3,"notification":{"body":"b","title":"t"}})", key_, 400},
        {"not a topic", R"({"to":"bl3","notification":{"body":"b","title":"t"}})", key_, 400},
        {"a device token", R"({"to":"dGVzdA:APA91b","notification":{"body":"b","title":"t"}})", key_, 400},
        {"empty topic", R"({"to":"/topics/","notification":{"body":"b","title":"t"}})", key_, 400},
        {"unknown topic", R"({"to":"/topics/bl9","notification":{"body":"b","title":"t"}})", key_, 400},
        {"topic in another tree", R"({"to":"/topics/../bl3","notification":{"body":"b","title":"t"}})", key_,
         400},
        {"no notification", R"({"to":"/topics/bl3"})", key_, 400},
        {"nested too deep", R"({"to":"/topics/bl3","notification":{"body":"b","title":"t","x":[[[[[1]]]]]}})",
         key_, 400},
        {"title not a string", R"({"to":"/topics/bl3","notification":{"body":"b","title":1}})", key_, 400},
        {"NUL in the title", texts(R"(New\u0000Code)", "b"), key_, 400, R"("notification"."title")"},
        {"BEL in the body", texts("t", R"(ding\u0007)"), key_, 400, R"("notification"."body")"},
        // Sent as the raw UTF-8 bytes, not a JSON escape.
        {"bidi override in the title", texts("\u202eedoC", "b"), key_, 400, R"("notification"."title")"},
        {"bidi isolate in the body", texts("t", R"(a\u2066b)"), key_, 400, R"("notification"."body")"},
        {"C1 control in the body", texts("t", R"(a\u0085b)"), key_, 400, R"("notification"."body")"},
        {"DEL in the collapse key", texts("t", "b", R"(,"collapse_key":"a\u007f")"), key_, 400,
         R"("collapse_key")"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        auto reply = Send(c.body, c.authorization);
        ASSERT_TRUE(reply.ok()) << reply.error();
        EXPECT_EQ(reply.value().status, c.status) << reply.value().body;
        const auto envelope = reply.value().Json();
        // The status is repeated inside the body, and both must agree.
        EXPECT_EQ(envelope["statusCode"], c.status);
        EXPECT_EQ(envelope["success"], false);
        // Rows for forbidden characters name the field at fault, and the reply must mention it so
        // the sender knows which text to correct. Other rows leave this empty and their message is
        // not checked.
        if (!c.names.empty()) {
            const std::string message = envelope["messages"][0];
            EXPECT_NE(message.find(c.names), std::string::npos) << message;
        }
    }

    auto reply = Send(kPacket, key_);
    ASSERT_TRUE(reply.ok()) << reply.error();
    ASSERT_EQ(reply.value().status, 200) << reply.value().body;
    const auto envelope = reply.value().Json();
    EXPECT_EQ(envelope["success"], true);
    // The sender's id is compared with the one in the payload below, which ties the HTTP reply to
    // the message the device received.
    const std::string messageId = envelope["data"]["message_id"];
    EXPECT_FALSE(messageId.empty());

    // The first message to arrive is the good one: nothing refused went out before it.
    const auto message = device.WaitForMessage(10s);
    ASSERT_TRUE(message.has_value());
    EXPECT_EQ(message->topic, "keyfinch/topics/bl3");
    const auto payload = json::parse(message->payload, nullptr, false);
    EXPECT_EQ(payload["message_id"], messageId);
    EXPECT_EQ(payload["from"], "/topics/bl3");
    EXPECT_EQ(payload["notification"]["title"], "New Shift Code");
    EXPECT_EQ(payload["notification"]["body"], "A new code is out");

    // A second send of the same packet is a new message with an id of its own.
    auto again = Send(kPacket, key_);
    ASSERT_TRUE(again.ok());
    ASSERT_EQ(again.value().status, 200);
    EXPECT_NE(again.value().Json()["data"]["message_id"], messageId);

    const std::string log = server_->Log();
    // The search leaves out the first four characters of the key, so a log line holding just the
    // rest of it is caught as well.
    EXPECT_EQ(log.find(key_.substr(4)), std::string::npos) << "the push server key is in the log";
    EXPECT_EQ(log.find(broker_.GatewayPassword()), std::string::npos) << "the broker password is in the log";
}

TEST_F(PushSendTest, AnonymousClientCannotPublishToTheTopicsTree) {
    kftest::MqttProbe device(broker_.Url());
    ASSERT_TRUE(device.Subscribe("keyfinch/topics/#").ok());
    // This probe connects without an account. Its publish call is expected to succeed on the
    // client's side; whether the broker passed the message on shows only at the subscribed device.
    kftest::MqttProbe intruder(broker_.Url());
    ASSERT_TRUE(intruder.Publish("keyfinch/topics/bl3", R"({"message_id":"fake"})").ok());
    // An account that is not the gateway's (a wrong password) is turned away altogether.
    kftest::MqttProbe impostor(broker_.Url(), broker_.GatewayUser(), "not-the-password");
    EXPECT_FALSE(impostor.WaitConnected(1s).ok());

    auto reply = Send(kPacket, key_);
    ASSERT_TRUE(reply.ok());
    ASSERT_EQ(reply.value().status, 200) << reply.value().body;
    const auto message = device.WaitForMessage(10s);
    ASSERT_TRUE(message.has_value());
    // The fake was sent before the real push, so finding the server's id on the first message
    // shows that the fake did not arrive ahead of it.
    EXPECT_EQ(json::parse(message->payload)["message_id"], reply.value().Json()["data"]["message_id"]);
}

TEST_F(PushSendTest, BrokerAwayIsServiceUnavailableAndTheNextSendAfterItsReturnSucceeds) {
    ASSERT_TRUE(broker_.Stop().ok());
    auto down = Send(kPacket, key_);
    // The server itself is up, so the sender must get an HTTP answer and not a dropped connection;
    // the broker's absence shows as 503.
    ASSERT_TRUE(down.ok()) << down.error();
    EXPECT_EQ(down.value().status, 503) << down.value().body;
    EXPECT_EQ(down.value().Json()["success"], false);

    RestartTheBrokerAndSendAgain();
}

TEST_F(PushSendTest, BrokerAwayWhileASendWaitsForItsAcknowledgementFailsThatSendAndTheGatewayComesBack) {
    // A frozen broker keeps its connection but acknowledges nothing, which holds the push in the
    // state between published and confirmed. Stopping the broker here would make the send fail
    // earlier, as in the test above.
    broker_.Freeze();
    // The Result needs a starting value. The sender thread overwrites it, so it may be read only
    // after the join.
    common::Result<kftest::HttpResult> reply = common::Error{"not sent"};
    std::thread sender([&] { reply = Send(kPacket, key_); });
    // The outcome is kept and asserted after the join. A failing ASSERT at this point would leave
    // the function with the thread still joinable, and destroying such a std::thread ends the
    // whole test program.
    const bool waiting = WaitForAPushAwaitingAck();
    broker_.Kill();  // the connection drops with the message unacknowledged
    sender.join();
    ASSERT_TRUE(waiting) << "the push was never published\n" << server_->Log();
    ASSERT_TRUE(reply.ok()) << reply.error();
    EXPECT_EQ(reply.value().status, 503) << reply.value().body;
    // The 503 alone would not tell a dropped connection from an expired time limit. The absence of
    // the timeout's log message shows that the drop itself ended the wait.
    EXPECT_EQ(CountOf(server_->Log(), "did not acknowledge"), 0)
        << "the send should fail with the connection, not wait out its time limit\n"
        << server_->Log();

    RestartTheBrokerAndSendAgain();
}

TEST_F(PushSendTest, NoAcknowledgementInTimeIsServiceUnavailableAndOtherRequestsGoOnMeanwhile) {
    broker_.Freeze();
    common::Result<kftest::HttpResult> reply = common::Error{"not sent"};
    // Atomic because this thread reads it while the sender may be writing. The reply needs no such
    // care, since it is read after the join.
    std::atomic<bool> answered = false;
    std::thread sender([&] {
        reply = Send(kPacket, key_);
        // Set after the reply is stored, so a true value means the push has been answered.
        answered = true;
    });
    const bool published = WaitForAPushAwaitingAck();
    // A second client is needed because client_ is held by the waiting push.
    kftest::HttpTestClient other("127.0.0.1", server_->Port());
    // No session is sent, so 401 is the expected answer; what matters is that the single I/O
    // thread was free to give it.
    auto meanwhile = other.Send("GET", "/codes");
    // This must be read before the join, after which the push has been answered in any case.
    const bool pushStillWaiting = !answered;
    // The broker stays frozen until the push has been answered, so no late acknowledgement can
    // turn the expected 503 into a success. It is thawed before the first ASSERT so that a failure
    // does not leave it frozen.
    sender.join();
    broker_.Thaw();
    ASSERT_TRUE(published) << "the push was never published\n" << server_->Log();
    ASSERT_TRUE(meanwhile.ok()) << meanwhile.error();
    EXPECT_EQ(meanwhile.value().status, 401);
    EXPECT_TRUE(pushStillWaiting) << "the other request was answered only after the push";
    ASSERT_TRUE(reply.ok()) << reply.error();
    EXPECT_EQ(reply.value().status, 503) << reply.value().body;
}

// A packet over the broker's limit (mosquitto closes the connection over one) is refused before it
// is published, with the limit named, whether the broker announced it or a setting gave it; the
// link stays up and the next push goes through.
TEST(PushSendLimits, AnOversizedPushIsRefusedWithItsLimitAndTheNextPushGoesThrough) {
    if (!kftest::MosquittoBroker::Installed()) {
        GTEST_SKIP() << "mosquitto is not installed";
    }
    kftest::MosquittoBroker broker;  // the shipped configuration: max_packet_size 65536
    ASSERT_TRUE(broker.Start().ok()) << broker.Log();
    const std::string key = kftest::RandomHex(16);
    // The JSON around the title adds 59 bytes, so a title of 1,000 bytes makes a request body of
    // 1,059.
    const auto packet = [](std::size_t titleBytes) {
        return json{{"to", "/topics/bl3"},
                    {"notification", {{"title", std::string(titleBytes, 't')}, {"body", "b"}}}}
            .dump();
    };
    struct Case {
        const char* what;
        std::vector<std::string> serveArgs;
        std::size_t titleBytes;
        std::string limit;  // named in the 413; empty: 200
    };
    // The smaller of the two limits applies: a setting of 2048 lowers the broker's 65536, while
    // 1000000 does not raise it. The size that counts is that of the published packet: a title of
    // 65,400 bytes makes a body of 65,459, still below 65536, and is refused because of what
    // publishing adds, such as the message id and the topic.
    const std::vector<Case> cases{
        {"over the broker's announced limit, under the body limit", {}, 65'400, "65536"},
        {"just over the broker's limit", {}, 65'536 - 100, "65536"},
        {"over a smaller setting", {"--push-max-packet", "2048"}, 4'000, "2048"},
        {"under a smaller setting", {"--push-max-packet", "2048"}, 1'000, ""},
        {"a larger setting leaves the broker's limit", {"--push-max-packet", "1000000"}, 65'400, "65536"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The limit is a start argument, so each case runs its own server, while the broker is
        // shared by all of them.
        auto options = PushServer(broker, key);
        options.extraServeArgs.insert(options.extraServeArgs.end(), c.serveArgs.begin(), c.serveArgs.end());
        kftest::ServerProcess server(options);
        ASSERT_TRUE(server.Start().ok()) << server.Log();
        ASSERT_TRUE(kftest::WaitForPushGateway(server)) << server.Log();
        kftest::MqttProbe device(broker.Url());
        ASSERT_TRUE(device.Subscribe("keyfinch/topics/#").ok());
        kftest::HttpTestClient client("127.0.0.1", server.Port());

        auto large = client.Send("POST", "/push/send", packet(c.titleBytes), {{"Authorization", key}});
        ASSERT_TRUE(large.ok()) << large.error();
        // Waiting for the large message here also takes it off the probe's queue, so that the next
        // wait below gets the normal one.
        if (c.limit.empty()) {
            EXPECT_EQ(large.value().status, 200) << large.value().body;
            EXPECT_TRUE(device.WaitForMessage(10s).has_value());
        } else {
            EXPECT_EQ(large.value().status, 413) << large.value().body;
            const std::string message = large.value().Json()["messages"][0];
            // The message must give the limit in force with its unit, which shows whether the
            // setting or the broker's own limit decided.
            EXPECT_NE(message.find(c.limit + " bytes"), std::string::npos) << message;
        }
        // The same server is used again straight after the refusal: had the large packet reached
        // the broker, the broker would have closed the connection.
        auto normal = client.Send("POST", "/push/send", kPacket, {{"Authorization", key}});
        ASSERT_TRUE(normal.ok()) << normal.error();
        EXPECT_EQ(normal.value().status, 200) << normal.value().body << "\n" << server.Log();
        const auto id = normal.value().Json()["data"]["message_id"];
        auto message = device.WaitForMessage(10s);
        ASSERT_TRUE(message.has_value()) << server.Log();
        EXPECT_EQ(json::parse(message->payload)["message_id"], id) << "the large one went out after all";
        // A gateway that lost its link and quickly connected again could still deliver the push,
        // so the log is checked for a loss as well.
        EXPECT_EQ(CountOf(server.Log(), "lost the broker"), 0) << server.Log();
    }
}

TEST(PushSendTls, TheGatewayReachesABrokerOverTlsAndChecksItsCertificate) {
    if (!kftest::MosquittoBroker::Installed()) {
        GTEST_SKIP() << "mosquitto is not installed";
    }
    kftest::MosquittoBroker broker(/*tls=*/true);
    ASSERT_TRUE(broker.Start().ok()) << broker.Log();
    const std::string key = kftest::RandomHex(16);
    auto options = PushServer(broker, key);
    // PushServer has filled in a broker address already; it is replaced by the TLS one, and the CA
    // file lets the gateway verify the broker's certificate.
    SetServeEnvironment(options, "KEYFINCH_BROKER_URL", broker.TlsUrl());
    SetServeEnvironment(options, "KEYFINCH_BROKER_CA_FILE", broker.CaFile().string());
    kftest::ServerProcess server(options);
    ASSERT_TRUE(server.Start().ok()) << server.Log();
    ASSERT_TRUE(kftest::WaitForPushGateway(server)) << server.Log();
    // The probe uses the broker's other address, so TLS is tested on the gateway's connection
    // alone.
    kftest::MqttProbe device(broker.Url());
    ASSERT_TRUE(device.Subscribe("keyfinch/topics/#").ok());
    kftest::HttpTestClient client("127.0.0.1", server.Port());
    auto reply = client.Send("POST", "/push/send", kPacket, {{"Authorization", key}});
    ASSERT_TRUE(reply.ok());
    EXPECT_EQ(reply.value().status, 200) << reply.value().body;
    EXPECT_TRUE(device.WaitForMessage(10s).has_value());

    // Trusting other certificates only (the system's), the gateway never connects: no send succeeds.
    auto untrusting = PushServer(broker, key);
    // The same TLS address but no CA file, which makes the certificate check the one difference
    // from the server above.
    SetServeEnvironment(untrusting, "KEYFINCH_BROKER_URL", broker.TlsUrl());
    kftest::ServerProcess wary(untrusting);
    ASSERT_TRUE(wary.Start().ok()) << wary.Log();
    // There will be no connection to wait for, so this waits for the gateway's first log line
    // instead, which shows that it has begun its work.
    ASSERT_TRUE(wary.WaitForLog("push gateway:", 20s)) << wary.Log();
    kftest::HttpTestClient waryClient("127.0.0.1", wary.Port());
    auto refused = waryClient.Send("POST", "/push/send", kPacket, {{"Authorization", key}});
    ASSERT_TRUE(refused.ok());
    // The server still starts and answers; a broker that fails the certificate check looks to the
    // sender like one that is away.
    EXPECT_EQ(refused.value().status, 503) << refused.value().body;
}

TEST(PushSendOff, WithoutAKeyThereIsNoPushRoute) {
    kftest::ServerOptions options;
    options.codesFile.clear();
    kftest::ServerProcess server(options);
    ASSERT_TRUE(server.Start().ok()) << server.Log();
    kftest::HttpTestClient client("127.0.0.1", server.Port());
    auto reply = client.Send("POST", "/push/send", kPacket, {{"Authorization", ""}});
    ASSERT_TRUE(reply.ok());
    // With the feature off the route is missing altogether, so the answer is 404 and not the 401
    // that a request without a key gets when it is on.
    EXPECT_EQ(reply.value().status, 404);
}

TEST(PushSendOff, AKeyWithoutABrokerStopsTheServerWithAClearMessage) {
    kftest::ServerOptions options;
    options.codesFile.clear();
    options.serveEnvironment = {{"KEYFINCH_PUSH_SERVER_KEY", "some-key"}};
    kftest::ServerProcess server(options);
    // A push key with no broker to publish to must fail at the start, not at the first push. The
    // error has to name the missing setting without repeating the key's value.
    const auto started = server.Start();
    ASSERT_FALSE(started.ok());
    EXPECT_NE(started.error().find("KEYFINCH_BROKER_URL"), std::string::npos) << started.error();
    EXPECT_EQ(started.error().find("some-key"), std::string::npos);
}

}  // namespace
