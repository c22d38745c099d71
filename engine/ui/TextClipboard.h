#pragma once
// The clipboard as the input fields see it: a hook the host fills in and provides as a scene
// service, so the engine needs no platform code. Without one, the fields cut, copy and paste
// through a clipboard kept in memory for the running program. Main thread only.
#include <functional>
#include <string>

namespace engine {

struct TextClipboard {
    std::function<std::string()> read;
    std::function<void(const std::string&)> write;
};

}  // namespace engine
