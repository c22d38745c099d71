/*
 * Collects the start options step by step and stops at the first step that fails, returning an
 * error that names it: configuration, data folder or settings. An endpoint problem is written to
 * the warnings stream and doesn't stop the load.
 */
#include "app/screen/AppOptions.h"

#include <utility>

#include "app/model/AppConfig.h"
#include "app/model/Log.h"
#include "app/model/SceneSettings.h"
#include "app/service/EndpointCheck.h"
#include "platform/DataDir.h"

namespace kf {

common::Result<KeyfinchAppOptions> LoadAppOptions(const std::filesystem::path& assetDir,
                                                  std::ostream& warnings) {
    KeyfinchAppOptions options;
    auto config = AppConfig::Load();
    if (!config) {
        return common::Error{"configuration: " + config.error()};
    }
    if (const auto problem = EndpointProblem(*config)) {
        warnings << "keyfinch: " << *problem << "\n";
    }
    auto dataDir = platform::PrepareDataDir();
    if (!dataDir) {
        return common::Error{"data folder: " + dataDir.error()};
    }
    Log settingsLog;
    auto settings = LoadSceneSettings(assetDir / "settings.json", settingsLog);
    if (!settings) {
        return common::Error{"settings: " + settings.error()};
    }
    // Results are moved out only here, after each has been checked; the configuration was still
    // needed for the endpoint test above.
    options.environment.settings = std::move(settings).value();
    options.environment.config = std::move(config).value();
    options.environment.assetDir = assetDir;
    options.dataDir = std::move(dataDir).value();
    return options;
}

}  // namespace kf
