#pragma once
// The gzip form (RFC 1952) of a byte string, for replies kept ready in both forms. Pure function;
// any thread.
#include <string>
#include <string_view>

#include "common/Result.h"

namespace server {

// At zlib's level 6: a good ratio for a reply compressed once and sent many times.
common::Result<std::string> GzipCompress(std::string_view bytes);

}  // namespace server
