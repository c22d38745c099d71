// `codes import` reads a file an administrator hands it; whatever it holds must end in a clear
// error or a list of validated codes, never a crash.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "server/CodeJson.h"
#include "server/UtcClock.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const server::SystemUtcClock clock;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)server::ParseCodeFile(text, clock);
    (void)server::ParseCodeBody(text);
    return 0;
}
