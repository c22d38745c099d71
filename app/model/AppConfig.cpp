/*
 * Fills an AppConfig from a table that pairs each variable name with the string member it sets.
 * One loop reads the text values through the config source, checks their encoding and stores them;
 * the boolean flag follows separately because it is parsed rather than copied. The first failure
 * ends loading, so a caller gets a complete configuration or an error. Describe turns a loaded
 * value into log text.
 */
#include "AppConfig.h"

#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/ConfigSource.h"

namespace kf {
namespace {

struct TextSetting {
    const char* name;
    std::string AppConfig::*member;
};

// A row added here is loaded by the loop in Load with no other change, but the array size must
// grow with it.
constexpr std::array<TextSetting, 7> kTextSettings{{
    {"KEYFINCH_API_ENDPOINT", &AppConfig::apiEndpoint},
    {"KEYFINCH_CODES_PATH", &AppConfig::codesPath},
    {"KEYFINCH_API_USERNAME", &AppConfig::apiUsername},
    {"KEYFINCH_API_PASSWORD", &AppConfig::apiPassword},
    {"KEYFINCH_PUSH_SERVER_KEY", &AppConfig::pushServerKey},
    {"KEYFINCH_BROKER_URL", &AppConfig::brokerUrl},
    {"KEYFINCH_BROKER_CA_FILE", &AppConfig::brokerCaFile},
}};
constexpr const char* kConfigFile = "KEYFINCH_CONFIG";
constexpr const char* kAllowInsecureHttp = "KEYFINCH_ALLOW_INSECURE_HTTP";

// Well-formed UTF-8: no stray continuation bytes, no overlong forms, no surrogates, nothing past
// U+10FFFF.
bool ValidUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        std::uint32_t point = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        }
        // C0 and C1 are left out because they could only start overlong forms of values below
        // 0x80. That is why the later overlong test covers lengths 3 and 4 only.
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            point = lead & 0x1Fu;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            point = lead & 0x0Fu;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            point = lead & 0x07u;
        } else {
            return false;
        }
        // Catches a sequence cut off by the end of the text before the loop below would read past
        // it.
        if (text.size() - i < length) {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0u) != 0x80u) {
                return false;
            }
            // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
            point = (point << 6) | (next & 0x3Fu);
        }
        // E0 80 AF decodes to 0x2F, which is below 0x800 and so refused; F4 90 80 80 decodes to
        // 0x110000, just past the upper limit.
        const bool overlong = (length == 3 && point < 0x800) || (length == 4 && point < 0x10000);
        if (overlong || (point >= 0xD800 && point <= 0xDFFF) || point > 0x10FFFF) {
            return false;
        }
        i += length;
    }
    return true;
}

}  // namespace

common::Result<AppConfig> AppConfig::Load() {
    ASSIGN_OR_RETURN(auto source, platform::ConfigSource::Load(kConfigFile));
    AppConfig config;
    for (const auto& setting : kTextSettings) {
        // A setting without a value becomes an empty string, which passes the check below and
        // stays empty.
        std::string value = source.Text(setting.name).value_or("");
        if (!ValidUtf8(value)) {
            return common::Error{fmt::format("{} is not valid UTF-8", setting.name)};
        }
        config.*setting.member = std::move(value);
    }
    // An unreadable flag returns its error here, while an absent one leaves plain http disallowed.
    ASSIGN_OR_RETURN(auto flag, source.Flag(kAllowInsecureHttp));
    config.allowInsecureHttp = flag.value_or(false);
    return config;
}

std::string AppConfig::Describe() const {
    const auto secret = [](const std::string& value) { return value.empty() ? "(not set)" : "(set)"; };
    const auto plain = [](const std::string& value) {
        return value.empty() ? std::string("(not set)") : value;
    };
    return fmt::format(
        "apiEndpoint={} codesPath={} apiUsername={} apiPassword={} pushServerKey={} allowInsecureHttp={} "
        "brokerUrl={}",
        plain(apiEndpoint), plain(codesPath), plain(apiUsername), secret(apiPassword), secret(pushServerKey),
        allowInsecureHttp, plain(brokerUrl));
}

}  // namespace kf
