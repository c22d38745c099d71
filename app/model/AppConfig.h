#pragma once
// The app's run-time configuration: the code service's address, list path and account, and the
// push server key. Nothing of it is built into the program; the names of the variables live here,
// the reading of the environment and the file in platform::ConfigSource. Read once at start; a
// plain value afterwards, safe to copy to any thread.
#include <string>

#include "common/Result.h"

namespace kf {

struct AppConfig {
    // Each value comes from its environment variable when that is set and not empty, else from
    // the file named by KEYFINCH_CONFIG, else stays empty (not configured):
    //   KEYFINCH_API_ENDPOINT, KEYFINCH_CODES_PATH, KEYFINCH_API_USERNAME, KEYFINCH_API_PASSWORD,
    //   KEYFINCH_PUSH_SERVER_KEY, KEYFINCH_BROKER_URL, KEYFINCH_BROKER_CA_FILE,
    //   KEYFINCH_ALLOW_INSECURE_HTTP (1/true/yes/on or 0/false/no/off).
    // Unknown names are ignored. An unreadable or malformed file, an unreadable flag value, or a
    // text value that is not valid UTF-8 (it could never be sent) is an error naming the file or
    // the variable.
    static common::Result<AppConfig> Load();

    // One line for the log; the password and the server key appear only as "(set)" or "(not set)".
    std::string Describe() const;

    std::string apiEndpoint;
    std::string codesPath;
    std::string apiUsername;
    std::string apiPassword;
    std::string pushServerKey;
    // The push broker the device listens to: mqtt://HOST:PORT or mqtts://HOST:PORT, and for
    // mqtts the trusted certificates (empty: the system's).
    std::string brokerUrl;
    std::string brokerCaFile;
    // Explicit permission to send the account over plain http to a host other than loopback.
    bool allowInsecureHttp = false;
};

}  // namespace kf
