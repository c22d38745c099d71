// Push message payloads as the broker hands them to the device: any bytes must decode to a
// message or be refused, and a decoded message always says where it came from.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/push/PushPayload.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view payload(reinterpret_cast<const char*>(data), size);
    const auto message = platform::DecodePushPayload("codes", payload);
    if (message && message->from.empty()) {
        std::abort();
    }
    return 0;
}
