/*
 * Classifies an address by letting libcurl split it and then comparing its scheme and host.
 * Nothing is sent and no name is looked up, so a host name that merely resolves to this machine
 * counts as network. Failures come back as errors that quote the address.
 */
#include "platform/http/Transport.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>

namespace platform {
namespace {

struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct TextDeleter {
    void operator()(char* text) const { curl_free(text); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;
using CurlText = std::unique_ptr<char, TextDeleter>;

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// libcurl allocates the text and CurlText frees it. Lower case makes "HTTPS" and "LocalHost" match
// the comparisons made later.
common::Result<std::string> Part(CURLU* url, CURLUPart part) {
    char* raw = nullptr;
    if (curl_url_get(url, part, &raw, 0) != CURLUE_OK || raw == nullptr) {
        return common::Error{"address has no scheme or host"};
    }
    CurlText text(raw);
    return Lower(text.get());
}

bool IsLoopback(const std::string& host) {
    // libcurl returns an IPv6 host with its brackets.
    if (host == "localhost" || host == "[::1]") {
        return true;
    }
    // 127.0.0.0/8 in the dotted form libcurl gives back for IPv4 literals.
    int a = 0, b = 0, c = 0, d = 0;
    char tail = 0;
    if (std::sscanf(host.c_str(), "%d.%d.%d.%d%c", &a, &b, &c, &d, &tail) != 4) {
        return false;
    }
    return a == 127 && b >= 0 && b <= 255 && c >= 0 && c <= 255 && d >= 0 && d <= 255;
}

}  // namespace

common::Result<TransportInfo> ClassifyTransport(std::string_view text) {
    UrlHandle url(curl_url());
    if (!url) {
        return common::Error{"libcurl could not parse addresses"};
    }
    const std::string owned(text);
    // Without flags libcurl guesses no scheme, so "example.com/path" is an error here.
    if (curl_url_set(url.get(), CURLUPART_URL, owned.c_str(), 0) != CURLUE_OK) {
        return common::Error{"\"" + owned + "\" is not an absolute address"};
    }
    auto scheme = Part(url.get(), CURLUPART_SCHEME);
    auto host = Part(url.get(), CURLUPART_HOST);
    if (!scheme || !host) {
        return common::Error{"\"" + owned + "\" has no scheme or host"};
    }
    TransportInfo info;
    info.host = *host;
    if (*scheme == "https") {
        info.transport = Transport::Tls;
    } else if (*scheme == "http") {
        info.transport = IsLoopback(info.host) ? Transport::LoopbackPlain : Transport::NetworkPlain;
    } else {
        return common::Error{"\"" + owned + "\" is neither http nor https"};
    }
    return info;
}

}  // namespace platform
