// The configuration file is written by hand; any text in it must load or give an error naming
// the file.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "app/model/AppConfig.h"

namespace {

// One file per fuzzing process, removed when the process ends.
class ConfigPath {
public:
    ConfigPath() : path_("/tmp/keyfinch-fuzz-config-" + std::to_string(::getpid())) {
        // Only the file may supply values: an inherited variable would hide what it holds.
        for (const char* name :
             {"KEYFINCH_API_ENDPOINT", "KEYFINCH_CODES_PATH", "KEYFINCH_API_USERNAME",
              "KEYFINCH_API_PASSWORD", "KEYFINCH_PUSH_SERVER_KEY", "KEYFINCH_ALLOW_INSECURE_HTTP",
              "KEYFINCH_BROKER_URL", "KEYFINCH_BROKER_CA_FILE"}) {
            ::unsetenv(name);
        }
        ::setenv("KEYFINCH_CONFIG", path_.c_str(), 1);
    }
    ~ConfigPath() { std::remove(path_.c_str()); }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const ConfigPath config;
    {
        std::ofstream file(config.Path(), std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    (void)kf::AppConfig::Load();
    return 0;
}
