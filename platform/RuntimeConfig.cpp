/*
 * Builds the settings from environment variables and an optional file named by KEYFINCH_CONFIG.
 * Load first reads the file into a map of names to text, from JSON or KEY=VALUE lines, then looks
 * up each known setting in the environment and, failing that, in the map. A file that cannot be
 * opened or parsed stops loading with an error, while names in it that match no setting are
 * ignored.
 */
#include "RuntimeConfig.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string_view>

#include "common/BoundedJson.h"

namespace platform {
namespace {

using Values = std::map<std::string, std::string, std::less<>>;

// Ties a setting's name to the RuntimeConfig string it fills, so Load can fill them in one loop.
struct TextSetting {
    const char* name;
    std::string RuntimeConfig::*member;
};

// A new text setting needs a row here and a larger array size. A size above the row count would
// leave an entry with a null name, which Load would pass to getenv.
constexpr std::array<TextSetting, 7> kTextSettings{{
    {"KEYFINCH_API_ENDPOINT", &RuntimeConfig::apiEndpoint},
    {"KEYFINCH_CODES_PATH", &RuntimeConfig::codesPath},
    {"KEYFINCH_API_USERNAME", &RuntimeConfig::apiUsername},
    {"KEYFINCH_API_PASSWORD", &RuntimeConfig::apiPassword},
    {"KEYFINCH_PUSH_SERVER_KEY", &RuntimeConfig::pushServerKey},
    {"KEYFINCH_BROKER_URL", &RuntimeConfig::brokerUrl},
    {"KEYFINCH_BROKER_CA_FILE", &RuntimeConfig::brokerCaFile},
}};
constexpr const char* kAllowInsecureHttp = "KEYFINCH_ALLOW_INSECURE_HTTP";

std::string_view Trim(std::string_view text) {
    const auto isSpace = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!text.empty() && isSpace(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isSpace(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

std::optional<std::string> Environment(const char* name) {
    const char* value = std::getenv(name);
    // An empty variable counts as unset, so it does not hide a value from the config file.
    if (value == nullptr || *value == '\0') {
        return std::nullopt;
    }
    return std::string(value);
}

kf::Result<Values> ParseJson(std::string_view text, const std::string& path) {
    // The file is one flat object of names and values.
    constexpr int kMaxConfigDepth = 4;
    const auto parsed = kf::ParseBoundedJson<nlohmann::json>(text, kMaxConfigDepth);
    if (!parsed || !parsed->is_object()) {
        return kf::Error{
            fmt::format("config file {} is not a JSON object{}", path, parsed ? "" : ": " + parsed.error())};
    }
    const nlohmann::json& json = *parsed;
    Values values;
    for (const auto& [key, value] : json.items()) {
        if (value.is_string()) {
            values[key] = value.get<std::string>();
        } else if (value.is_boolean()) {
            // Booleans become words that ParseFlag accepts, so an unquoted true works for the
            // insecure-HTTP switch. Numbers, null, arrays and nested objects are refused below.
            values[key] = value.get<bool>() ? "true" : "false";
        } else {
            return kf::Error{fmt::format("config file {}: {} must be a string", path, key)};
        }
    }
    return values;
}

kf::Result<Values> ParseLines(std::string_view text, const std::string& path) {
    Values values;
    int lineNumber = 0;
    while (!text.empty()) {
        const auto end = text.find('\n');
        // For a last line without a newline, end is npos and substr takes the rest. Trim also
        // drops the carriage return of a CRLF ending.
        const std::string_view line = Trim(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        ++lineNumber;
        if (line.empty() || line.front() == '#') {
            continue;
        }
        // The first = splits the line, so A=b=c gives A the value b=c. A # after the value is kept
        // as part of it.
        const auto equals = line.find('=');
        if (equals == std::string_view::npos || Trim(line.substr(0, equals)).empty()) {
            return kf::Error{fmt::format("config file {} line {}: expected KEY=VALUE", path, lineNumber)};
        }
        std::string_view value = Trim(line.substr(equals + 1));
        // One matching pair of quotes is removed and the spaces inside it are kept. The length
        // check leaves a lone quote as it is, which would otherwise match itself.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front()) {
            value = value.substr(1, value.size() - 2);
        }
        // A repeated name takes its last value.
        values[std::string(Trim(line.substr(0, equals)))] = std::string(value);
    }
    return values;
}

kf::Result<Values> ReadConfigFile(const std::string& path) {
    std::ifstream file{path, std::ios::binary};
    if (!file) {
        return kf::Error{fmt::format("cannot open config file {}: {}", path, std::strerror(errno))};
    }
    std::ostringstream content;
    content << file.rdbuf();
    if (file.bad()) {
        return kf::Error{fmt::format("cannot read config file {}", path)};
    }
    const std::string text = content.str();
    // Lines are parsed from the untrimmed text, so reported line numbers still count leading blank
    // lines. An empty file goes that way too and gives no values.
    const std::string_view body = Trim(text);
    if (!body.empty() && body.front() == '{') {
        return ParseJson(body, path);
    }
    return ParseLines(text, path);
}

std::optional<bool> ParseFlag(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (text == "1" || text == "true" || text == "yes" || text == "on") {
        return true;
    }
    if (text == "0" || text == "false" || text == "no" || text == "off") {
        return false;
    }
    // Not a recognised word; Load turns this into an error instead of picking a default.
    return std::nullopt;
}

}  // namespace

kf::Result<RuntimeConfig> RuntimeConfig::Load() {
    Values fileValues;
    if (const auto path = Environment("KEYFINCH_CONFIG")) {
        auto read = ReadConfigFile(*path);
        if (!read) {
            return kf::Error{read.error()};
        }
        fileValues = std::move(read).value();
    }
    const auto lookup = [&](const char* name) -> std::optional<std::string> {
        if (auto value = Environment(name)) {
            return value;
        }
        if (const auto it = fileValues.find(name); it != fileValues.end()) {
            return it->second;
        }
        return std::nullopt;
    };

    RuntimeConfig config;
    for (const auto& setting : kTextSettings) {
        // A setting found nowhere becomes an empty string, not an error.
        config.*setting.member = lookup(setting.name).value_or("");
    }
    // A blank value leaves allowInsecureHttp at its default. A variable holding only spaces is not
    // empty to Environment, so it still wins over the file and arrives here as blank.
    if (const auto flag = lookup(kAllowInsecureHttp); flag && !Trim(*flag).empty()) {
        const auto value = ParseFlag(std::string(Trim(*flag)));
        if (!value) {
            return kf::Error{
                fmt::format("{} must be 1, true, yes, on, 0, false, no or off", kAllowInsecureHttp)};
        }
        config.allowInsecureHttp = *value;
    }
    return config;
}

std::string RuntimeConfig::Describe() const {
    // The password and the push key appear only as set or not set; a new secret member must go
    // through this lambda, not through plain.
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

}  // namespace platform
