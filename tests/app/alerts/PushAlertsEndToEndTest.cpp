// Push alerts end to end: a real mosquitto broker with the repository's configuration and ACL, the
// real keyfinch-server with its push gateway, and two app screens in this process on their own
// manual clocks, one with alerts on and one with alerts off. A push posted to /push/send reaches
// only the first: it is counted and saved, shown in a dialog, and the list is fetched again;
// switching alerts off leaves the topic.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "app/alerts/FirebaseManager.h"
#include "app/model/SceneSettings.h"
#include "app/screen/AppManager.h"
#include "app/screen/CodeListController.h"
#include "app/screen/KeyfinchApp.h"
#include "app/screen/PushAlerts.h"
#include "app/ui/DisplayAlert.h"
#include "engine/backend/FrameLoop.h"
#include "engine/backend/HeadlessBackend.h"
#include "engine/core/ManualClock.h"
#include "engine/ui/Label.h"
#include "engine/ui/ScriptDriver.h"
#include "platform/MemoryClipboard.h"
#include "platform/RecordingUrlOpener.h"
#include "platform/push/MosquittoPushClient.h"
#include "support/HttpTestClient.h"
#include "support/MosquittoBroker.h"
#include "support/PushGatewayServer.h"
#include "support/ServerProcess.h"
#include "support/TempFolder.h"

namespace kftest {
using namespace kf;  // the app's own names, as the app writes them

namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;

// One installation of the app: its own data folder, adapters, clock and headless screen.
class Device {
public:
    // Prepares the options and the save file before any app exists, so that Launch() meets a
    // returning user who has accepted the terms. The two devices of the test get the same broker
    // and server and differ only in alertsOn.
    Device(const std::string& brokerUrl, const std::string& apiEndpoint, bool alertsOn) {
        std::filesystem::create_directories(DataDir());
        Log settingsLog;
        auto settings =
            LoadSceneSettings(std::filesystem::path(KEYFINCH_ASSET_DIR) / "settings.json", settingsLog);
        // The ASSERT macros return from the function and cannot be used in a constructor.
        EXPECT_TRUE(settings.ok());
        options_.environment.settings = settings.value();
        options_.environment.settings.appManager.debugLogs = true;
        options_.environment.assetDir = KEYFINCH_ASSET_DIR;
        options_.environment.config.apiEndpoint = apiEndpoint;
        options_.environment.config.codesPath = "/codes";
        options_.environment.config.apiUsername = "reader";
        options_.environment.config.apiPassword = "reader-password";
        options_.environment.config.brokerUrl = brokerUrl;
        options_.dataDir = DataDir();
        options_.logRecording = LogRecording::On;

        SavedData saved = SavedData::Packaged(KEYFINCH_VERSION);
        saved.consent = true;
        saved.firstLaunch = false;
        saved.wantsNotifications = alertsOn;
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before Launch() reads it.
        std::ofstream(DataDir() / "saveData.txt", std::ios::binary) << saved.ToJson();
    }

    // Builds the parts in the order they need each other: the app and its scene, the headless
    // screen, the frame loop over both, then the script driver over the loop. Frame(), Step(),
    // Dump() and Controller() may be used only afterwards.
    void Launch() {
        auto created = KeyfinchApp::Create(options_, opener_, clipboard_);
        ASSERT_TRUE(created.ok()) << created.error();
        app = std::move(created).value();
        app->Load();
        auto surface = engine::HeadlessBackend::Create({});
        ASSERT_TRUE(surface.ok()) << surface.error();
        backend_ = std::move(surface).value();
        loop_.emplace(*backend_, app->GetScene(), clock_);
        driver_.emplace(*loop_, output_);
        // The hook keeps a pointer to this Device, and the loop and driver are built on its
        // members, so a Device must not move; the fixture holds it by unique_ptr.
        driver_->SetDumpHook([this](std::ostream& out) {
            for (const std::string& extra : app->DumpTail(opener_.Opened())) {
                out << extra << "\n";
            }
        });
    }
    // The driver writes into output_, which is emptied first so that the result holds this one
    // dump only.
    std::string Dump() {
        output_.str("");
        EXPECT_TRUE(Step("dump"));
        return output_.str();
    }

    void Frame() { loop_->RunFrame(); }
    AppManager& Controller() { return *app->Controller(); }
    SavedData& Saved() { return app->GetSavedData(); }
    SavedData OnDisk() const {
        std::ifstream in(DataDir() / "saveData.txt", std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        SavedData data = SavedData::Packaged(KEYFINCH_VERSION);
        EXPECT_TRUE(data.OverwriteFromJson(text.str()).ok());
        return data;
    }
    std::vector<std::string> DialogTitles() {
        std::vector<std::string> titles;
        for (DisplayAlert* dialog : app->GetScene().FindComponents<DisplayAlert>(engine::Include::Inactive)) {
            if (!dialog->GetGameObject().IsBeingDestroyed()) {
                titles.push_back(dialog->titleTMP->Text());
            }
        }
        return titles;
    }
    ::testing::AssertionResult Step(const std::string& line) {
        const common::Status ran = driver_->RunLine(line);
        return ran ? ::testing::AssertionSuccess()
                   : ::testing::AssertionFailure() << line << ": " << ran.error();
    }
    // The code list as fetched last: a new fetch replaces every record.
    const ShiftCode* FirstCode() {
        return Controller().List().ShiftCodes().empty() ? nullptr
                                                        : Controller().List().ShiftCodes().front().get();
    }

    std::unique_ptr<KeyfinchApp> app;

private:
    std::filesystem::path DataDir() const { return scratch_ / "data"; }

    kftest::TempFolder scratch_;
    KeyfinchAppOptions options_;
    platform::RecordingUrlOpener opener_;
    platform::MemoryClipboard clipboard_;
    engine::ManualClock clock_;
    std::unique_ptr<engine::HeadlessBackend> backend_;
    // Optional because the loop needs a screen and a scene, which exist only once Launch() has
    // made them.
    std::optional<engine::FrameLoop> loop_;
    std::ostringstream output_;
    std::optional<engine::ScriptDriver> driver_;
};

class PushAlertsEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!kftest::MosquittoBroker::Installed()) {
            GTEST_SKIP() << "mosquitto is not installed";
        }
        ASSERT_TRUE(broker_.Start().ok()) << broker_.Log();
        server_ = std::make_unique<kftest::ServerProcess>(kftest::WithPushGateway({}, broker_, key_));
        ASSERT_TRUE(server_->Start().ok()) << server_->Log();
        client_ = std::make_unique<kftest::HttpTestClient>("127.0.0.1", server_->Port());
    }

    // Frames on both devices, with a little real time for the network, until `done` holds.
    template <typename Done>
    bool FramesUntil(Done done, std::chrono::milliseconds limit = 10s) {
        // The limit runs on real time, not on the devices' manual clocks, because the broker and
        // the server are separate processes.
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!done() && std::chrono::steady_clock::now() < end) {
            // Both devices must have been launched. The one with alerts off gets its frames too,
            // so that a message reaching it by mistake would show.
            on_->Frame();
            off_->Frame();
            std::this_thread::sleep_for(2ms);
        }
        // Asks once more, so a condition that came true in the last round still counts. `done`
        // must therefore bear being called again after it has held.
        return done();
    }
    // The condition never holds, so the frames run for the whole span.
    void FramesFor(std::chrono::milliseconds span) {
        FramesUntil([] { return false; }, span);
    }

    // Returns the HTTP status, or 0 if no reply came. Title and body go into the JSON unescaped,
    // so they must not contain quotes or backslashes.
    int Send(const std::string& title, const std::string& body, const std::string& topic = "bl3") {
        const std::string packet = R"({"to":"/topics/)" + topic + R"(","notification":{"body":")" + body +
                                   R"(","title":")" + title + R"("}})";
        auto reply = client_->Send("POST", "/push/send", packet, {{"Authorization", key_}});
        EXPECT_TRUE(reply.ok()) << (reply.ok() ? "" : reply.error());
        return reply.ok() ? reply.value().status : 0;
    }

    const std::string key_ = "key=" + kftest::RandomHex(24);
    // Members are destroyed in reverse order: the devices go first, then the client and the
    // server, and the broker last.
    kftest::MosquittoBroker broker_;
    std::unique_ptr<kftest::ServerProcess> server_;
    std::unique_ptr<kftest::HttpTestClient> client_;
    std::unique_ptr<Device> on_;
    std::unique_ptr<Device> off_;
};

TEST_F(PushAlertsEndToEndTest, APushReachesTheDeviceWithAlertsOnOnlyAndSwitchingOffLeavesTheTopic) {
    on_ = std::make_unique<Device>(broker_.Url(), server_->BaseUrl(), true);
    off_ = std::make_unique<Device>(broker_.Url(), server_->BaseUrl(), false);
    on_->Launch();
    off_->Launch();
    // The stand-alone listener the builder placed beside the controller hears the same messages.
    const auto listeners = on_->app->GetScene().FindComponents<FirebaseManager>(engine::Include::Inactive);
    ASSERT_EQ(listeners.size(), 1u);
    const FirebaseManager* listener = listeners.front();
    ASSERT_TRUE(FramesUntil([&] {
        return on_->Saved().subscribedCodes && on_->app->PushClient().Connected() &&
               off_->app->PushClient().Connected() && on_->FirstCode() != nullptr &&
               off_->FirstCode() != nullptr;
    })) << broker_.Log()
        << server_->Log();
    EXPECT_TRUE(on_->OnDisk().subscribedCodes);
    EXPECT_TRUE(on_->OnDisk().subscribedMarketing);
    EXPECT_FALSE(off_->Saved().subscribedCodes);
    EXPECT_TRUE(on_->Controller().Push().firebaseReady);

    // The broker takes the subscription a moment after the device asked for it: until then a push
    // reaches nobody, so warm up until one arrives.
    ASSERT_TRUE(FramesUntil([&] {
        if (on_->Saved().timesNotified == 0) {
            EXPECT_EQ(Send("Warm-up", "warm"), 200);
            FramesFor(100ms);
        }
        return on_->Saved().timesNotified > 0;
    }));
    FramesFor(300ms);  // a second warm-up still on its way
    ASSERT_TRUE(on_->Step("tap OK"));
    FramesFor(300ms);
    while (on_->Step("tap OK")) {
        FramesFor(300ms);
    }
    ASSERT_TRUE(FramesUntil([&] { return on_->DialogTitles().empty(); }));

    const int before = on_->Saved().timesNotified;
    const auto& logLines = on_->app->GetLog().Lines();
    const auto fetchesBefore = std::count_if(logLines.begin(), logLines.end(), [](const std::string& line) {
        return line.starts_with("GET request for shift codes completed");
    });
    EXPECT_THAT(on_->Dump(), Not(HasSubstr("notified: ")));
    ASSERT_TRUE(on_->Step("focus lost"));  // behind another window: the desktop is told too
    ASSERT_EQ(Send("New Code Found!", "A new shift code is out"), 200);
    ASSERT_TRUE(FramesUntil([&] { return on_->Saved().timesNotified == before + 1; }));
    EXPECT_EQ(on_->DialogTitles(), std::vector<std::string>{"New Code Found!"});
    EXPECT_THAT(on_->Dump(), HasSubstr("\nnotified: New Code Found!\n"));
    ASSERT_TRUE(on_->Step("focus gained"));
    EXPECT_EQ(on_->OnDisk().timesNotified, before + 1);
    EXPECT_TRUE(listener->firebaseReady);
    const auto& lines = on_->app->GetLog().Lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Received a new message from: /topics/bl3"), lines.end());
    // A fetch that ends well either brings a new list or hears that the one on screen is current.
    const auto fetchesEnded = [&] {
        return std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
            return line.starts_with("GET request for shift codes completed");
        });
    };
    EXPECT_TRUE(FramesUntil([&] { return fetchesEnded() > fetchesBefore; }))
        << "the push fetches the list again";
    EXPECT_NE(on_->FirstCode(), nullptr);

    // "OK" closes the dialog and fetches once more.
    FramesFor(300ms);
    const auto fetchesAfterPush = fetchesEnded();
    ASSERT_TRUE(on_->Step("tap OK"));
    EXPECT_TRUE(FramesUntil([&] { return fetchesEnded() > fetchesAfterPush; }));
    ASSERT_TRUE(FramesUntil([&] { return on_->DialogTitles().empty(); }));

    // The device with alerts off heard nothing of it all.
    EXPECT_EQ(off_->Saved().timesNotified, 0);
    EXPECT_TRUE(off_->DialogTitles().empty());

    // Switching alerts off leaves the topics; the next push is not shown.
    ASSERT_TRUE(on_->Step("tap DISABLE ALERTS"));
    ASSERT_TRUE(
        FramesUntil([&] { return !on_->Saved().subscribedCodes && !on_->Saved().subscribedMarketing; }));
    EXPECT_FALSE(on_->OnDisk().subscribedCodes);
    EXPECT_FALSE(on_->OnDisk().wantsNotifications);
    EXPECT_EQ(
        on_->app->GetScene().Find("Canvas/AlertsBar/AlertsStatusText")->GetComponent<engine::Label>()->Text(),
        "OFF!");
    FramesFor(300ms);
    const int afterOff = on_->Saved().timesNotified;
    ASSERT_EQ(Send("Another Code!", "not for this device"), 200);
    FramesFor(1500ms);
    EXPECT_EQ(on_->Saved().timesNotified, afterOff);
    EXPECT_TRUE(on_->DialogTitles().empty());
    EXPECT_EQ(off_->Saved().timesNotified, 0);
}

}  // namespace
}  // namespace kftest
