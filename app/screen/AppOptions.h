#pragma once
// Reads what the app needs from the installation before its screen is built: the configuration
// from the environment, the persistent-data folder, and the settings in the asset folder. A
// configured service address that is missing or would be refused is only a warning: the app still
// starts and says so on screen.
#include <filesystem>
#include <ostream>

#include "app/screen/KeyfinchApp.h"
#include "common/Result.h"

namespace kf {

common::Result<KeyfinchAppOptions> LoadAppOptions(const std::filesystem::path& assetDir,
                                                  std::ostream& warnings);

}  // namespace kf
