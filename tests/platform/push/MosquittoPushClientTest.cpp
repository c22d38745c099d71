// The device's push client against a real mosquitto broker with the repository's configuration:
// the dependency check, the installation's token, topics kept across runs and reconnects, delivery
// of what was sent while the device was away, and each message reaching the app once.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "platform/push/MosquittoPushClient.h"
#include "support/HttpTestClient.h"
#include "support/MosquittoBroker.h"
#include "support/MqttProbe.h"
#include "support/PushGatewayServer.h"
#include "support/ServerProcess.h"
#include "support/TempFolder.h"

namespace {

using namespace std::chrono_literals;
using platform::MosquittoPushClient;
using platform::PushDependencyStatus;
using platform::PushMessage;

// Builds the JSON the client turns into a PushMessage: message_id becomes messageId, and the topic
// gets a leading /topics/, so bl3 arrives as /topics/bl3. Tests choose the id themselves, which
// lets them send the same one twice.
std::string Payload(const std::string& id, const std::string& topic, const std::string& title,
                    const std::string& body) {
    return nlohmann::json{{"message_id", id},
                          {"from", "/topics/" + topic},
                          {"notification", {{"title", title}, {"body", body}}}}
        .dump();
}

// One app run: the client and what its handlers were given, polled as a frame loop would.
struct Device {
    // Retry delays between 50 and 500 ms let a reconnect fit well inside PollUntil's ten seconds.
    // The handler captures this, so a Device has to stay where it was built.
    Device(const std::string& url, const std::filesystem::path& dir)
        : client(platform::MosquittoPushOptions{
              .brokerUrl = url, .caFile = {}, .dataDir = dir, .firstRetry = 50ms, .lastRetry = 500ms}) {
        client.AddMessageHandler([this](const PushMessage& message) {
            // Handlers must run inside Poll on the thread that built the Device; a call from a
            // network thread would fail here and also race on received, which has no lock.
            EXPECT_EQ(std::this_thread::get_id(), mainThread);
            received.push_back(message);
        });
    }

    // Polls until `done` holds or the time is up.
    bool PollUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            client.Poll();
            if (done()) {
                return true;
            }
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }

    bool Got(const std::string& id) const {
        return std::any_of(received.begin(), received.end(),
                           [&](const PushMessage& m) { return m.messageId == id; });
    }
    // The message with that id (one must have come).
    const PushMessage& Find(const std::string& id) const {
        // Dereferences without checking for the end, so call it after Got has returned true. The
        // reference points into received and goes stale when a later Poll appends or the vector is
        // cleared.
        return *std::find_if(received.begin(), received.end(),
                             [&](const PushMessage& m) { return m.messageId == id; });
    }
    std::string Ids() const {
        std::string ids;
        for (const auto& m : received) {
            ids += m.messageId + " ";
        }
        return ids;
    }
    int Count(const std::string& id) const {
        return static_cast<int>(std::count_if(received.begin(), received.end(),
                                              [&](const PushMessage& m) { return m.messageId == id; }));
    }

    const std::thread::id mainThread = std::this_thread::get_id();
    MosquittoPushClient client;
    std::vector<PushMessage> received;
};

// Each test gets its own broker, gateway probe and data folder, as GoogleTest builds a new fixture
// object per test. dir_ stands for one installation: two Devices opened on it one after the other
// are two runs of the same app, sharing whatever the client saved there.
class MosquittoPushClientTest : public ::testing::Test {
protected:
    // A skip or fatal failure here keeps the test body from running, so tests can use gateway_
    // without checking it for null.
    void SetUp() override {
        if (!kftest::MosquittoBroker::Installed()) {
            GTEST_SKIP() << "mosquitto is not installed";
        }
        ASSERT_TRUE(broker_.Start().ok()) << broker_.Log();
        gateway_ = std::make_unique<kftest::MqttProbe>(broker_.Url(), broker_.GatewayUser(),
                                                       broker_.GatewayPassword());
        ASSERT_TRUE(gateway_->WaitConnected().ok());
    }

    // A fatal assertion leaves just this helper; the calling test goes on, already marked as
    // failed. For bl3 the broker topic is keyfinch/topics/bl3, while the payload says /topics/bl3.
    void Send(const std::string& topic, const std::string& id, const std::string& title = "New Shift Code",
              const std::string& body = "A new code is out") {
        ASSERT_TRUE(gateway_->Publish("keyfinch/topics/" + topic, Payload(id, topic, title, body)).ok());
    }

    // Sends numbered messages on `topic` until the device hears one: from then on the broker has the
    // device's subscription. The heard message is cleared away.
    void WaitUntilListening(Device& device, const std::string& topic) {
        device.received.clear();
        for (int attempt = 0; attempt < 100; ++attempt) {
            // Ids are numbered because the client drops an id it has already handed over. A second
            // wait on the same topic starts at 0 again, so if sync-bl3-0 was received before, it
            // is dropped and sync-bl3-1 or a later one ends the wait.
            const std::string id = "sync-" + topic + "-" + std::to_string(attempt);
            Send(topic, id);
            if (device.PollUntil([&] { return !device.received.empty(); }, 100ms)) {
                // An earlier sync message can still turn up after this, so callers look for their
                // own ids and do not expect received to hold nothing else.
                device.received.clear();
                return;
            }
        }
        FAIL() << "the device never heard on " << topic;
    }

    kftest::MosquittoBroker broker_;
    std::unique_ptr<kftest::MqttProbe> gateway_;
    kftest::TempFolder dir_;
};

TEST(PushDependencyCheck, AnswersFromTheConfigurationOnMainThreadAndNotTheBroker) {
    kftest::TempFolder dir;
    struct Case {
        std::string url;
        PushDependencyStatus expected;
    };
    // The answers follow from the URL alone: a well-formed mqtt or mqtts address is Available
    // though nothing answers there, while a wrong scheme or a missing host gives NotConfigured.
    const std::vector<Case> cases{
        // Nobody listens on port 1 of loopback: still usable, the client keeps trying.
        {"mqtt://127.0.0.1:1", PushDependencyStatus::Available},
        {"mqtts://broker.example:8883", PushDependencyStatus::Available},
        {"", PushDependencyStatus::NotConfigured},
        {"http://127.0.0.1:1883", PushDependencyStatus::NotConfigured},
        {"mqtt://:1883", PushDependencyStatus::NotConfigured},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        MosquittoPushClient client(
            platform::MosquittoPushOptions{.brokerUrl = c.url, .caFile = {}, .dataDir = dir.Path()});
        std::optional<PushDependencyStatus> status;
        std::thread::id ranOn;
        client.CheckDependencies([&](PushDependencyStatus s) {
            status = s;
            ranOn = std::this_thread::get_id();
        });
        EXPECT_FALSE(status.has_value()) << "the completion must wait for Poll";
        client.Poll();
        ASSERT_TRUE(status.has_value());
        EXPECT_EQ(*status, c.expected) << platform::PushDependencyStatusName(*status);
        EXPECT_EQ(ranOn, std::this_thread::get_id());
    }
}

TEST_F(MosquittoPushClientTest, TokenIsKeptPerInstallationAndAnnouncedOnlyWithRegistrationOn) {
    std::string first;
    {
        // The block ends the first run, destroying its client before the next one opens the same
        // folder.
        Device device(broker_.Url(), dir_.Path());
        std::vector<std::string> tokens;
        device.client.AddTokenHandler([&](const std::string& token) { tokens.push_back(token); });
        device.client.Initialise();
        device.client.Poll();
        EXPECT_TRUE(tokens.empty()) << "registration is off";
        device.client.SetTokenRegistrationOnInit(true);
        device.client.Poll();
        // The second Poll would bring a repeated announcement to light; the size check below
        // expects one token in all.
        device.client.Poll();
        ASSERT_EQ(tokens.size(), 1u);
        first = tokens.front();
        EXPECT_EQ(first, device.client.Token());
    }
    Device again(broker_.Url(), dir_.Path());
    again.client.Initialise();
    EXPECT_EQ(again.client.Token(), first);
    // A different folder is a different installation, so its token must differ even on the same
    // broker.
    kftest::TempFolder otherInstallation;
    Device other(broker_.Url(), otherInstallation.Path());
    other.client.Initialise();
    EXPECT_NE(other.client.Token(), first);
}

// Absence cannot be waited for, so each negative check sends the unwanted message first and a
// wanted one after it. Once the later one has arrived, the earlier one would have arrived as well.
TEST_F(MosquittoPushClientTest, DeliversOnTheMainThreadOnlyWhatItsTopicsCarry) {
    Device device(broker_.Url(), dir_.Path());
    device.client.Subscribe("bl3");  // asked for before the client runs: kept and joined later
    device.client.Initialise();
    WaitUntilListening(device, "bl3");

    Send("bl1", "not-for-us");
    Send("bl3", "m1", "New Shift Code", "Golden keys");
    ASSERT_TRUE(device.PollUntil([&] { return device.Got("m1"); }));
    // Sent before m1 on the same connection, so it would have come first.
    EXPECT_FALSE(device.Got("not-for-us")) << "a message of a topic not joined came through";
    const PushMessage& message = device.Find("m1");
    EXPECT_EQ(message.title, "New Shift Code");
    EXPECT_EQ(message.body, "Golden keys");
    EXPECT_EQ(message.from, "/topics/bl3");
    EXPECT_FALSE(message.opened);

    device.client.Unsubscribe("bl3");
    device.client.Subscribe("marketing");
    // Besides proving the new subscription, this wait gives the broker time to handle the
    // unsubscribe asked for before it; otherwise after-leaving could still be delivered.
    WaitUntilListening(device, "marketing");
    Send("bl3", "after-leaving");
    Send("marketing", "m2");
    ASSERT_TRUE(device.PollUntil([&] { return device.Got("m2"); })) << device.Ids();
    EXPECT_FALSE(device.Got("after-leaving"));
}

TEST_F(MosquittoPushClientTest, AMessageSentWhileTheDeviceWasAwayArrivesWhenItComesBack) {
    {
        Device device(broker_.Url(), dir_.Path());
        device.client.Subscribe("bl3");
        device.client.Initialise();
        // The broker queues for a session that already holds the subscription. Quitting before it
        // is in place would leave while-away with nowhere to go.
        WaitUntilListening(device, "bl3");
    }  // the app quits
    Send("bl3", "while-away", "New Shift Code", "Sent while you were away");

    // The next run makes no subscribe call: the saved flag says it is subscribed already.
    Device device(broker_.Url(), dir_.Path());
    device.client.Initialise();
    ASSERT_TRUE(device.PollUntil([&] { return device.Got("while-away"); }));
    EXPECT_EQ(device.Find("while-away").body, "Sent while you were away");
}

TEST_F(MosquittoPushClientTest, AMessageDeliveredTwiceReachesTheAppOnce) {
    {
        Device device(broker_.Url(), dir_.Path());
        device.client.Subscribe("bl3");
        device.client.Initialise();
        WaitUntilListening(device, "bl3");
        // Two separate publishes share one message_id, so the repeat must be recognised by the id
        // in the payload, not by anything in MQTT itself. Waiting for the message named after
        // gives both copies their chance before the count.
        Send("bl3", "twice");
        Send("bl3", "twice");
        Send("bl3", "after");
        ASSERT_TRUE(device.PollUntil([&] { return device.Got("after"); }));
        EXPECT_EQ(device.Count("twice"), 1);
    }
    // A repeat may also come after the app restarted (handed over before its acknowledgement).
    Device next(broker_.Url(), dir_.Path());
    next.client.Initialise();
    // No wait is needed first, as the session of the earlier run keeps the subscription. received
    // starts empty in this Device, so a count of zero means the new run knew the id from the data
    // folder.
    Send("bl3", "twice");
    Send("bl3", "after-restart");
    ASSERT_TRUE(next.PollUntil([&] { return next.Got("after-restart"); }));
    EXPECT_EQ(next.Count("twice"), 0);
}

TEST_F(MosquittoPushClientTest, JoinsItsTopicsAgainWhenTheBrokerForgotThem) {
    Device device(broker_.Url(), dir_.Path());
    device.client.Subscribe("bl3");
    device.client.Initialise();
    WaitUntilListening(device, "bl3");
    broker_.Kill();  // a crash: the broker's sessions are gone
    ASSERT_TRUE(broker_.Restart().ok()) << broker_.Log();
    ASSERT_TRUE(gateway_->WaitConnected().ok());
    // Subscribe is not called again: hearing the topic means the client renewed the subscription
    // itself after reconnecting.
    WaitUntilListening(device, "bl3");
    Send("bl3", "after-crash");
    ASSERT_TRUE(device.PollUntil([&] { return device.Got("after-crash"); }));
}

}  // namespace

namespace {

TEST(MosquittoPushClientTls, ListensOverTlsTrustingTheGivenCertificate) {
    if (!kftest::MosquittoBroker::Installed()) {
        GTEST_SKIP() << "mosquitto is not installed";
    }
    kftest::MosquittoBroker broker(/*tls=*/true);
    ASSERT_TRUE(broker.Start().ok()) << broker.Log();
    kftest::MqttProbe gateway(broker.Url(), broker.GatewayUser(), broker.GatewayPassword());
    ASSERT_TRUE(gateway.WaitConnected().ok());
    kftest::TempFolder dir;
    MosquittoPushClient client(platform::MosquittoPushOptions{.brokerUrl = broker.TlsUrl(),
                                                              .caFile = broker.CaFile().string(),
                                                              .dataDir = dir.Path(),
                                                              .firstRetry = 50ms,
                                                              .lastRetry = 500ms});
    std::vector<PushMessage> received;
    client.AddMessageHandler([&](const PushMessage& message) { received.push_back(message); });
    client.Subscribe("bl3");
    client.Initialise();
    // Until the subscription is in place, messages go nowhere: send until one arrives.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // Each round publishes under a new id and then polls at most 20 times with 5 ms pauses, about
    // 100 ms. Both loops stop at the first arrival, and the deadline ends the test if none comes.
    for (int n = 0; received.empty() && std::chrono::steady_clock::now() < deadline; ++n) {
        ASSERT_TRUE(
            gateway.Publish("keyfinch/topics/bl3", Payload("tls-" + std::to_string(n), "bl3", "T", "B"))
                .ok());
        for (int i = 0; i < 20 && received.empty(); ++i) {
            client.Poll();
            std::this_thread::sleep_for(5ms);
        }
    }
    ASSERT_FALSE(received.empty());
    EXPECT_TRUE(client.Connected());
    EXPECT_EQ(received.front().title, "T");
}

}  // namespace

namespace {

// The whole road: an administrator's packet posted to the real server reaches the device's app.
TEST(PushEndToEnd, APacketPostedToTheServerReachesTheDeviceWithTheIdTheServerGave) {
    if (!kftest::MosquittoBroker::Installed()) {
        GTEST_SKIP() << "mosquitto is not installed";
    }
    kftest::MosquittoBroker broker;
    ASSERT_TRUE(broker.Start().ok()) << broker.Log();
    // Made for this run and given both to the server's options and to the Authorization header
    // below; the two must match for a push to be accepted.
    const std::string key = kftest::RandomHex(16);
    kftest::ServerOptions options;
    options.codesFile.clear();
    kftest::ServerProcess server(kftest::WithPushGateway(options, broker, key));
    ASSERT_TRUE(server.Start().ok()) << server.Log();

    kftest::TempFolder dir;
    Device device(broker.Url(), dir.Path());
    device.client.Subscribe("bl3");
    device.client.Initialise();
    kftest::HttpTestClient sender("127.0.0.1", server.Port());
    const std::string packet =
        R"({"to":"/topics/bl3","collapse_key":"type_a","notification":{"body":"A new code is out","title":"New Shift Code","sound":"default"}})";
    // Until the device's subscription is in place a push reaches nobody: post until one arrives.
    std::string lastId;
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    while (device.received.empty() && std::chrono::steady_clock::now() < deadline) {
        auto reply = sender.Send("POST", "/push/send", packet, {{"Authorization", key}});
        ASSERT_TRUE(reply.ok()) << reply.error();
        // Another status is tolerated, as the server may not have reached the broker yet; lastId
        // then keeps the id of the latest accepted push.
        if (reply.value().status == 200) {
            lastId = reply.value().Json()["data"]["message_id"];
        }
        device.PollUntil([&] { return !device.received.empty(); }, 200ms);
    }
    ASSERT_FALSE(device.received.empty()) << server.Log();
    // The loop ends at the first arrival, which may belong to an earlier post than lastId. With
    // three posts accepted and just the first one heard, this keeps polling for the third. The
    // result is ignored because the next line asserts it.
    device.PollUntil([&] { return device.Got(lastId); }, 5s);
    ASSERT_TRUE(device.Got(lastId));
    const PushMessage& message = device.Find(lastId);
    EXPECT_EQ(message.title, "New Shift Code");
    EXPECT_EQ(message.body, "A new code is out");
    EXPECT_EQ(message.from, "/topics/bl3");
    EXPECT_FALSE(message.opened);
}

}  // namespace

namespace {

// Every push the real server answered 200 while a persistent device was away reaches it when it
// comes back, across clean restarts of the broker: the broker keeps the device's session and its
// queued messages in its saved state, and the ACL lets them through to the restored session.
TEST_F(MosquittoPushClientTest, EveryPushAnsweredWhileTheDeviceWasAwayArrivesAcrossBrokerRestarts) {
    {
        Device device(broker_.Url(), dir_.Path());
        device.client.Subscribe("bl3");
        device.client.Initialise();
        WaitUntilListening(device, "bl3");
    }  // the app quits: the device is offline, its session (QoS 1) stays with the broker
    const std::string key = kftest::RandomHex(16);
    kftest::ServerOptions options;
    options.codesFile.clear();
    kftest::ServerProcess server(kftest::WithPushGateway(options, broker_, key));
    ASSERT_TRUE(server.Start().ok()) << server.Log();
    kftest::HttpTestClient sender("127.0.0.1", server.Port());
    // connects counts the gateway's connections since the server started, not per restart: 1 at
    // first, then 2 and 3 after the two broker restarts. Waiting for the old number could succeed
    // at once.
    const auto waitForGateway = [&](int connects) {
        return kftest::WaitForPushGateway(server, connects, 15s);
    };

    std::vector<std::string> acknowledged;
    // Four pushes per call and three calls make twelve ids when all goes well. An id is recorded
    // after its 200, and a failed assertion leaves the lambda, not the test.
    const auto sendSome = [&](const std::string& when) {
        for (int i = 0; i < 4; ++i) {
            const std::string packet =
                nlohmann::json{{"to", "/topics/bl3"},
                               {"notification", {{"title", when}, {"body", std::to_string(i)}}}}
                    .dump();
            auto reply = sender.Send("POST", "/push/send", packet, {{"Authorization", key}});
            ASSERT_TRUE(reply.ok()) << reply.error();
            ASSERT_EQ(reply.value().status, 200) << reply.value().body;
            acknowledged.push_back(reply.value().Json()["data"]["message_id"]);
        }
    };
    ASSERT_TRUE(waitForGateway(1)) << server.Log();
    sendSome("before the restarts");
    for (int restart = 1; restart <= 2; ++restart) {
        // Stop is the clean shutdown, unlike Kill in the crash test, so that the broker can save
        // the session and its queue before it restarts.
        ASSERT_TRUE(broker_.Stop().ok()) << broker_.Log();
        ASSERT_TRUE(broker_.Restart().ok()) << broker_.Log();
        ASSERT_TRUE(waitForGateway(1 + restart)) << server.Log();
        sendSome("after restart " + std::to_string(restart));
    }

    Device device(broker_.Url(), dir_.Path());
    device.client.Initialise();
    // Not fatal, so that the tally below is still made and recorded when some pushes are missing.
    EXPECT_TRUE(device.PollUntil([&] {
        return std::all_of(acknowledged.begin(), acknowledged.end(),
                           [&](const std::string& id) { return device.Got(id); });
    })) << "got "
        << device.Ids() << "\n"
        << broker_.Log();
    int missing = 0;
    for (const auto& id : acknowledged) {
        missing += device.Got(id) ? 0 : 1;
        // QoS 1 allows a redelivery on the wire, but the app must see an id once at most.
        EXPECT_LE(device.Count(id), 1) << id;
    }
    // Both counts go into the test report as properties, so they can be read there whether or not
    // the test passed.
    RecordProperty("pushes_answered_200", static_cast<int>(acknowledged.size()));
    RecordProperty("pushes_missing", missing);
}

}  // namespace
