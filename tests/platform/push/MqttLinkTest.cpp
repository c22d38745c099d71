// The MQTT link against a real mosquitto broker with the repository's configuration: what the
// broker announces in MQTT 5, its refusals, and a publish the broker closes the connection over.
#include "common/mqtt/MqttLink.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>

#include "support/MosquittoBroker.h"

namespace {

using namespace std::chrono_literals;

// A link with its events counted.
class Watched {
public:
    Watched(const kftest::MosquittoBroker& broker, common::MqttProtocol protocol,
            common::Unacknowledged unacknowledged, bool asGateway) {
        common::MqttLinkOptions options;
        options.broker = common::ParseBrokerUrl(broker.Url()).value();
        options.protocol = protocol;
        options.unacknowledged = unacknowledged;
        if (asGateway) {
            options.username = broker.GatewayUser();
            options.password = broker.GatewayPassword();
        }
        options.firstRetry = 50ms;
        options.lastRetry = 200ms;
        common::MqttLinkEvents events;
        events.connected = [this] { Count([this] { ++connects_; }); };
        events.published = [this](int mid, bool accepted) { Count([&] { answers_[mid] = accepted; }); };
        link_ = std::make_unique<common::MqttLink>(std::move(options), std::move(events));
        EXPECT_TRUE(link_->Start().ok());
    }

    common::MqttLink& Link() { return *link_; }
    bool WaitForConnects(int count) {
        std::unique_lock hold(lock_);
        return changed_.wait_for(hold, 10s, [&] { return connects_ >= count; });
    }
    // The broker's answer to publish `mid`: accepted or not; empty when none came.
    std::optional<bool> WaitForAnswer(int mid) {
        std::unique_lock hold(lock_);
        if (!changed_.wait_for(hold, 10s, [&] { return answers_.contains(mid); })) {
            return std::nullopt;
        }
        return answers_[mid];
    }

private:
    template <typename Change>
    void Count(Change change) {
        {
            std::lock_guard hold(lock_);
            change();
        }
        changed_.notify_all();
    }

    std::mutex lock_;
    std::condition_variable changed_;
    int connects_ = 0;
    std::map<int, bool> answers_;
    std::unique_ptr<common::MqttLink> link_;  // last: stopped before the counters go
};

class MqttLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!kftest::MosquittoBroker::Installed()) {
            GTEST_SKIP() << "mosquitto is not installed";
        }
        ASSERT_TRUE(broker_.Start().ok()) << broker_.Log();
    }
    kftest::MosquittoBroker broker_;  // the shipped configuration: max_packet_size 65536
};

TEST_F(MqttLinkTest, MqttFiveLearnsThePacketLimitAndHearsARefusal) {
    Watched gateway(broker_, common::MqttProtocol::V5, common::Unacknowledged::Dropped, /*asGateway=*/true);
    Watched older(broker_, common::MqttProtocol::V311, common::Unacknowledged::SentAgain, /*asGateway=*/true);
    Watched anonymous(broker_, common::MqttProtocol::V5, common::Unacknowledged::SentAgain,
                      /*asGateway=*/false);
    ASSERT_TRUE(gateway.WaitForConnects(1) && older.WaitForConnects(1) && anonymous.WaitForConnects(1));
    EXPECT_EQ(gateway.Link().MaximumPacketSize(), 65536u);
    EXPECT_EQ(older.Link().MaximumPacketSize(), 0u) << "MQTT 3.1.1 has no way to say it";

    auto taken = gateway.Link().Publish("keyfinch/topics/bl3", "{}", 1);
    ASSERT_TRUE(taken.ok()) << taken.error();
    EXPECT_EQ(gateway.WaitForAnswer(taken.value()), std::optional<bool>(true));
    // The ACL lets no anonymous client publish there: in MQTT 5 the PUBACK says so.
    auto refused = anonymous.Link().Publish("keyfinch/topics/bl3", "{}", 1);
    ASSERT_TRUE(refused.ok()) << refused.error();
    EXPECT_EQ(anonymous.WaitForAnswer(refused.value()), std::optional<bool>(false));
}

TEST_F(MqttLinkTest, APublishTheBrokerClosesTheConnectionOverIsNotSentAgainWhenDropped) {
    // MQTT 3.1.1: the broker cannot announce its limit, and closes the connection over a larger packet.
    Watched link(broker_, common::MqttProtocol::V311, common::Unacknowledged::Dropped, /*asGateway=*/true);
    ASSERT_TRUE(link.WaitForConnects(1));
    auto large = link.Link().Publish("keyfinch/topics/bl3", std::string(70'000, 'x'), 1);
    ASSERT_TRUE(large.ok()) << large.error();
    ASSERT_TRUE(link.WaitForConnects(2)) << broker_.Log();

    auto next = link.Link().Publish("keyfinch/topics/bl3", "{}", 1);
    ASSERT_TRUE(next.ok()) << next.error();
    EXPECT_EQ(link.WaitForAnswer(next.value()), std::optional<bool>(true))
        << "the large publish, sent again, took the new connection down too";
}

}  // namespace
