// A page that fails to open after the desktop's opener started (xdg-open finds no browser) is
// said in the log, and so on stderr, as a refusal is; the frames go on meanwhile.
#include "app/ui/UrlOpenerPump.h"

#include <gmock/gmock.h>
#include <stdlib.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "app/model/Log.h"
#include "app/ui/OpenAddress.h"
#include "engine/core/GameObject.h"
#include "engine/core/ManualClock.h"
#include "engine/core/Runner.h"
#include "engine/core/Scene.h"
#include "platform/SdlUrlOpener.h"
#include "support/TempFolder.h"

namespace kftest {
using namespace kf;  // the app's own names, as the app writes them

namespace {

TEST(UrlOpenerPumpTest, AnOpenerThatExitsWithAnErrorIsLoggedAsAFailureToOpen) {
    kftest::TempFolder scratch;
    std::ofstream(scratch / "xdg-open") << "#!/bin/sh\nexit 1\n";
    std::filesystem::permissions(scratch / "xdg-open", std::filesystem::perms::owner_all);
    platform::SdlUrlOpener opener;
    Log log(LogRecording::On);
    engine::Scene scene;
    engine::ManualClock clock;
    engine::Runner runner(scene, clock);
    auto& pump = scene.CreateObject("Controller").AddComponent<UrlOpenerPump>();
    pump.opener = &opener;
    pump.log = &log;
    runner.RunFrame();

    const std::string address = "https://keyfinch.example/privacy";
    {
        const std::string saved = std::getenv("PATH");
        ::setenv("PATH", scratch.Path().c_str(), 1);
        OpenAddress(opener, log, address);
        ::setenv("PATH", saved.c_str(), 1);
    }
    EXPECT_TRUE(log.Lines().empty());  // started: no failure yet
    runner.RunFrame();
    bool kept = true;
    for (int i = 0; i < 2000 && opener.AwaitingOutcome(); ++i) {
        kept =
            kept && scene.NextWake().seconds <= UrlOpenerPump::kPollSeconds;  // a resting window looks again
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        runner.RunFrame();
    }
    EXPECT_TRUE(kept);
    EXPECT_THAT(log.Lines(), ::testing::ElementsAre(::testing::HasSubstr("Couldn't open " + address +
                                                                         ": xdg-open exited with status 1")));
}

}  // namespace
}  // namespace kftest
