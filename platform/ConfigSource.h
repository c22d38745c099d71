#pragma once
// Where run-time configuration comes from: the process environment, then a file named by one
// environment variable. The caller names the values it reads; this class knows none of them. Read
// once at start; a plain value afterwards, safe to copy to any thread.
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "common/Result.h"

namespace platform {

class ConfigSource {
public:
    // Reads the file named by the environment variable `fileVariable` when that is set and not
    // empty. The file is either a JSON object whose members are strings or true/false, or
    // KEY=VALUE lines with '#' comments and blank lines, where a value may be wrapped in single or
    // double quotes. An unreadable or malformed file is an error naming the file (and the line or
    // member).
    static common::Result<ConfigSource> Load(const char* fileVariable);

    // The value of `name`: its environment variable when set and not empty, else the file's member
    // or line of that name, else nullopt.
    std::optional<std::string> Text(const char* name) const;

    // A yes/no value: 1/true/yes/on or 0/false/no/off in any case; nullopt when not given (or
    // blank); an error naming `name` for any other text.
    common::Result<std::optional<bool>> Flag(const char* name) const;

private:
    std::map<std::string, std::string, std::less<>> file_;
};

}  // namespace platform
