// The app reads whatever the network hands it as a code service reply. The code list is read in
// one pass without a tree, so a list it accepts must also be JSON to the tree reader.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string_view>

#include "app/service/ServiceReplies.h"
#include "common/BoundedJson.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (kf::ParseCodeListReply(text).ok() && !common::ParseBoundedJson<nlohmann::json>(text, 16).ok()) {
        std::abort();
    }
    (void)kf::ParseSessionReply(text, kf::SessionIdMember::Read);
    (void)kf::ParseSessionReply(text, kf::SessionIdMember::Ignored);
    (void)kf::ParseDeleteReply(text);
    return 0;
}
