// The app reads whatever the network hands it as a code service reply.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "app/service/ServiceReplies.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)kf::ParseCodeListReply(text);
    (void)kf::ParseSessionReply(text, kf::SessionIdMember::Read);
    (void)kf::ParseSessionReply(text, kf::SessionIdMember::Ignored);
    (void)kf::ParseDeleteReply(text);
    return 0;
}
