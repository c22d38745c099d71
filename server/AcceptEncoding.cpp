/*
 * Decides from an Accept-Encoding value whether gzip may be sent. AcceptsGzip walks the
 * comma-separated elements, QualityOf finds the "q" among an element's parameters, and
 * ParseQuality turns it into whole thousandths, so that qualities compare exactly as integers.
 */
#include "server/AcceptEncoding.h"

#include <optional>

#include "server/HttpExchange.h"

namespace server {
namespace {

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

// A qvalue in thousandths ("1", "0.5", "0.001", "1.000"), or nothing when it breaks the grammar.
std::optional<int> ParseQuality(std::string_view text) {
    if (text.empty() || (text[0] != '0' && text[0] != '1')) {
        return std::nullopt;
    }
    const bool one = text[0] == '1';
    text.remove_prefix(1);
    if (text.empty()) {
        return one ? 1000 : 0;
    }
    // The remaining text is a dot and at most three digits, hence the limit of four. A bare "0."
    // passes and gives 0.
    if (text[0] != '.' || text.size() > 4) {
        return std::nullopt;
    }
    int thousandths = 0;
    int scale = 100;
    for (const char c : text.substr(1)) {
        if (c < '0' || c > '9' || (one && c != '0')) {
            return std::nullopt;
        }
        // For "0.25" this adds 2 * 100 and then 5 * 10, giving 250. After a leading 1 only zeros
        // are let through, so "1.001" is refused.
        thousandths += (c - '0') * scale;
        scale /= 10;
    }
    return one ? 1000 : thousandths;
}

// The quality an element's parameters give it: its "q", else 1; nothing when "q" is malformed.
std::optional<int> QualityOf(std::string_view parameters) {
    while (!parameters.empty()) {
        const auto semicolon = parameters.find(';');
        const std::string_view parameter = TrimHeaderSpace(parameters.substr(0, semicolon));
        parameters =
            semicolon == std::string_view::npos ? std::string_view{} : parameters.substr(semicolon + 1);
        const auto equals = parameter.find('=');
        // A parameter without "=" is passed over; the first "q" found decides, and later ones are
        // not read.
        if (equals == std::string_view::npos) {
            continue;
        }
        if (EqualsIgnoringCase(TrimHeaderSpace(parameter.substr(0, equals)), "q")) {
            return ParseQuality(TrimHeaderSpace(parameter.substr(equals + 1)));
        }
    }
    return 1000;
}

}  // namespace

bool AcceptsGzip(std::string_view acceptEncoding) {
    std::optional<int> gzip;
    std::optional<int> any;
    std::optional<int> identity;
    while (!acceptEncoding.empty()) {
        const auto comma = acceptEncoding.find(',');
        const std::string_view element = acceptEncoding.substr(0, comma);
        acceptEncoding =
            comma == std::string_view::npos ? std::string_view{} : acceptEncoding.substr(comma + 1);
        const auto semicolon = element.find(';');
        const std::string_view coding = TrimHeaderSpace(element.substr(0, semicolon));
        if (coding.empty()) {
            continue;
        }
        const int quality = QualityOf(semicolon == std::string_view::npos ? std::string_view{}
                                                                          : element.substr(semicolon + 1))
                                .value_or(0);
        if (EqualsIgnoringCase(coding, "gzip") || EqualsIgnoringCase(coding, "x-gzip")) {
            // The better of the two names counts: "gzip;q=0, x-gzip;q=0.5" gives 500.
            gzip = std::max(gzip.value_or(0), quality);
        } else if (coding == "*") {
            any = quality;
        } else if (EqualsIgnoringCase(coding, "identity")) {
            identity = quality;
        }
    }
    // A named gzip overrides the wildcard even when it is refused: "gzip;q=0, *;q=1" gives 0, so
    // the answer is no.
    const int gzipQuality = gzip ? *gzip : any.value_or(0);
    // "gzip;q=0.5, identity;q=0.8" compares 500 with 800 and fails; a tie goes to gzip, and an
    // unnamed identity counts as 0.
    return gzipQuality > 0 && gzipQuality >= identity.value_or(0);
}

}  // namespace server
