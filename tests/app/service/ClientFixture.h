#pragma once
// A scene holding one KeyfinchAPI with its saved data, a recording log and a recording host, and
// a frame loop for driving it against a server on loopback: every frame advances scene time by
// 1/60 s (so a retryDelay of 1 s is 60 frames) and pauses a little real time for the network.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ServiceTestHost.h"
#include "app/model/Log.h"
#include "app/model/SavedData.h"
#include "app/service/KeyfinchAPI.h"
#include "engine/core/ManualClock.h"
#include "engine/core/Runner.h"
#include "engine/core/Scene.h"

namespace kftest {
using namespace kf;  // the app's own names, as the app writes them

class ClientFixture : public ::testing::Test {
protected:
    ClientFixture() {
        {
            engine::Scene::BuildScope build(scene);
            api = &scene.CreateObject("KeyfinchAPI").AddComponent<KeyfinchAPI>();
            api->savedData = &saved;
            api->log = &log;
            api->appManager = &host;
        }
        host.api = api;
        saved.consent = true;
    }

    void PointAt(const std::string& baseUrl) {
        api->apiEndpoint = baseUrl;
        api->codesEndpoint = "/codes";
        api->apiUsername = "reader";
        api->apiPassword = "reader-password";
    }

    // Gives the host a list to check that failed fetches leave alone.
    void GiveOldList() {
        host.shiftCodes = {std::make_shared<ShiftCode>()};
        old = host.shiftCodes.front();
    }

    // Runs frames until `done` answers true; false when a generous real-time bound ran out first.
    bool RunUntil(const std::function<bool()>& done, std::chrono::seconds bound = std::chrono::seconds(20)) {
        const auto giveUp = std::chrono::steady_clock::now() + bound;
        while (!done()) {
            if (std::chrono::steady_clock::now() > giveUp) {
                return false;
            }
            RunFrame();
        }
        return true;
    }

    void RunFrames(int count) {
        for (int i = 0; i < count; ++i) {
            RunFrame();
        }
    }

    void RunFrame() {
        runner.RunFrame();
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    }

    // Runs the task to its end (its first attempt, for a request operation).
    bool RunToEnd(engine::Task task) {
        const engine::TaskHandle handle = api->StartTask(std::move(task));
        return RunUntil([&] { return handle.Done(); });
    }

    // Runs frames until no request of the client is in flight or due for the next few seconds.
    bool RunUntilQuiet() {
        int quietFrames = 0;
        return RunUntil([&] {
            quietFrames = api->requestInProgress || scene.GetTasks().RunningCount() > 0 ? 0 : quietFrames + 1;
            return quietFrames > 5;
        });
    }

    bool Logged(const std::string& line) const {
        const auto& lines = log.Lines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    long Count(const std::string& line) const {
        const auto& lines = log.Lines();
        return std::count(lines.begin(), lines.end(), line);
    }
    // The lines among `wanted` in the order they were logged.
    std::vector<std::string> LinesAmong(const std::vector<std::string>& wanted) const {
        std::vector<std::string> seen;
        for (const auto& line : log.Lines()) {
            if (std::find(wanted.begin(), wanted.end(), line) != wanted.end()) {
                seen.push_back(line);
            }
        }
        return seen;
    }

    SavedData saved = SavedData::Packaged("1.2");
    Log log{LogRecording::On};
    ServiceTestHost host{saved};
    engine::ManualClock time;
    engine::Scene scene;
    engine::Runner runner{scene, time};
    KeyfinchAPI* api = nullptr;
    std::shared_ptr<const ShiftCode> old;
};

}  // namespace kftest
