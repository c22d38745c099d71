/*
 * Loads named settings from an optional file into one map of strings and answers lookups from the
 * process environment first, then from that map. Load runs the file through ReadConfigFile, which
 * picks the JSON or the line parser by the first character that is not blank; both parsers return
 * the same kind of map, so lookups need not know the format. Text reads the environment again on
 * each call, while the file's values stay as loaded. Flag builds on Text and turns the result into
 * a yes, a no, nothing or an error.
 */
#include "ConfigSource.h"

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
#include "common/Text.h"

namespace platform {
namespace {

using Values = std::map<std::string, std::string, std::less<>>;

using common::Trim;

std::optional<std::string> Environment(const char* name) {
    const char* value = std::getenv(name);
    // An empty variable counts as unset, so exporting NAME= does not hide the file's value for
    // NAME.
    if (value == nullptr || *value == '\0') {
        return std::nullopt;
    }
    return std::string(value);
}

common::Result<Values> ParseJson(std::string_view text, const std::string& path) {
    // The file is one flat object of names and values.
    constexpr int kMaxConfigDepth = 4;
    const auto parsed = common::ParseBoundedJson<nlohmann::json>(text, kMaxConfigDepth);
    if (!parsed || !parsed->is_object()) {
        return common::Error{
            fmt::format("config file {} is not a JSON object{}", path, parsed ? "" : ": " + parsed.error())};
    }
    const nlohmann::json& json = *parsed;
    Values values;
    for (const auto& [key, value] : json.items()) {
        if (value.is_string()) {
            values[key] = value.get<std::string>();
        } else if (value.is_boolean()) {
            // Stored as text so that Flag reads a JSON true the same way as a line saying
            // NAME=true.
            values[key] = value.get<bool>() ? "true" : "false";
        } else {
            return common::Error{fmt::format("config file {}: {} must be a string", path, key)};
        }
    }
    return values;
}

common::Result<Values> ParseLines(std::string_view text, const std::string& path) {
    Values values;
    int lineNumber = 0;
    while (!text.empty()) {
        const auto end = text.find('\n');
        const std::string_view line = Trim(text.substr(0, end));
        // The last line may lack a newline. Without the npos case, end + 1 would wrap to 0,
        // nothing would be removed and the loop would never end.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        ++lineNumber;
        if (line.empty() || line.front() == '#') {
            continue;
        }
        // The first equals sign splits the line, so A=b=c gives A the value b=c.
        const auto equals = line.find('=');
        if (equals == std::string_view::npos || Trim(line.substr(0, equals)).empty()) {
            return common::Error{fmt::format("config file {} line {}: expected KEY=VALUE", path, lineNumber)};
        }
        std::string_view value = Trim(line.substr(equals + 1));
        // The size check keeps a lone quote from matching itself as both ends. Only one pair is
        // removed, and blanks inside it survive.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front()) {
            value = value.substr(1, value.size() - 2);
        }
        // A name given twice keeps its last value.
        values[std::string(Trim(line.substr(0, equals)))] = std::string(value);
    }
    return values;
}

common::Result<Values> ReadConfigFile(const std::string& path) {
    std::ifstream file{path, std::ios::binary};
    if (!file) {
        return common::Error{fmt::format("cannot open config file {}: {}", path, std::strerror(errno))};
    }
    std::ostringstream content;
    content << file.rdbuf();
    if (file.bad()) {
        return common::Error{fmt::format("cannot read config file {}", path)};
    }
    const std::string text = content.str();
    const std::string_view body = Trim(text);
    if (!body.empty() && body.front() == '{') {
        return ParseJson(body, path);
    }
    // Gets the untrimmed text, so that blank lines at the top still count in the line numbers of
    // errors.
    return ParseLines(text, path);
}

std::optional<bool> ParseFlag(std::string text) {
    // tolower is undefined for negative values, hence the unsigned char parameter.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (text == "1" || text == "true" || text == "yes" || text == "on") {
        return true;
    }
    if (text == "0" || text == "false" || text == "no" || text == "off") {
        return false;
    }
    return std::nullopt;
}

}  // namespace

common::Result<ConfigSource> ConfigSource::Load(const char* fileVariable) {
    ConfigSource source;
    if (const auto path = Environment(fileVariable)) {
        ASSIGN_OR_RETURN(source.file_, ReadConfigFile(*path));
    }
    return source;
}

std::optional<std::string> ConfigSource::Text(const char* name) const {
    if (auto value = Environment(name)) {
        return value;
    }
    if (const auto it = file_.find(name); it != file_.end()) {
        return it->second;
    }
    return std::nullopt;
}

common::Result<std::optional<bool>> ConfigSource::Flag(const char* name) const {
    const auto text = Text(name);
    // A variable holding only blanks is not empty to Text, so it hides the file's value and the
    // flag reads as not given.
    if (!text || Trim(*text).empty()) {
        return std::optional<bool>();
    }
    const auto value = ParseFlag(std::string(Trim(*text)));
    if (!value) {
        return common::Error{fmt::format("{} must be 1, true, yes, on, 0, false, no or off", name)};
    }
    return std::optional<bool>(*value);
}

}  // namespace platform
