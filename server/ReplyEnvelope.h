#pragma once
// The envelope every API reply's body is: {"statusCode", "success", "messages", "data"}. Built here
// only, both as a document and, for replies assembled from cached text, as the text around one
// array in "data". Pure functions; any thread.
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace server {

// `data` becomes {} unless it is an object; success is true for a 2xx status.
nlohmann::ordered_json Envelope(int status, std::vector<std::string> messages, nlohmann::ordered_json data);

// The text of an envelope with no messages whose data holds one array named `arrayMember`, split
// where the array's elements go: prefix + elements joined by ',' + suffix is the whole body.
struct EnvelopeText {
    std::string prefix;
    std::string suffix;
};
EnvelopeText EnvelopeAroundArray(int status, const std::string& arrayMember);

}  // namespace server
