#pragma once
// What the load clients of bench/server share: the address each client names in X-Forwarded-For,
// the access token in a sign-in reply, and a percentile of their times.
#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

namespace benchclient {

// An address of its own for client `index` (10.x.y.z), as X-Forwarded-For carries it.
inline std::string AddressOf(int index) {
    return "10." + std::to_string((index >> 16) & 255) + "." + std::to_string((index >> 8) & 255) + "." +
           std::to_string(index & 255);
}

// The access token of a POST /sessions reply; empty when there is none.
inline std::string AccessTokenIn(const std::string& body) {
    const std::string key = "\"access_token\":\"";
    const auto start = body.find(key);
    if (start == std::string::npos) {
        return {};
    }
    const auto end = body.find('"', start + key.size());
    return end == std::string::npos ? std::string()
                                    : body.substr(start + key.size(), end - start - key.size());
}

// The value below which `share` of `values` lie (reorders them).
inline double Percentile(std::vector<double>& values, double share) {
    if (values.empty()) {
        return 0;
    }
    const auto at = static_cast<std::size_t>(share * static_cast<double>(values.size() - 1));
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(at), values.end());
    return values[at];
}

}  // namespace benchclient
