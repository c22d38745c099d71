#pragma once
// What the program hands the scene about the installation it runs in: the scene settings, the
// run-time configuration, the persistent-data folder, the version text and the UTC clock. The
// program (or a test) owns it for the whole process, across reloads of the scene; components read
// it as a scene service. Main thread only.
#include <filesystem>
#include <functional>
#include <string>

#include "app/model/AppConfig.h"
#include "app/model/SceneSettings.h"
#include "common/DateTime.h"

namespace kf {

struct AppEnvironment {
    SceneSettings settings;
    AppConfig config;
    std::filesystem::path assetDir;                             // fonts and images
    std::function<common::DateTime()> utcNow = common::NowUtc;  // tests replace it to move the wall clock
};

}  // namespace kf
