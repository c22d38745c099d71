#include "server/ReplyEnvelope.h"

#include <utility>

namespace server {

nlohmann::ordered_json Envelope(int status, std::vector<std::string> messages, nlohmann::ordered_json data) {
    nlohmann::ordered_json envelope;
    envelope["statusCode"] = status;
    envelope["success"] = status >= 200 && status < 300;
    envelope["messages"] = std::move(messages);
    envelope["data"] = data.is_object() ? std::move(data) : nlohmann::ordered_json::object();
    return envelope;
}

EnvelopeText EnvelopeAroundArray(int status, const std::string& arrayMember) {
    nlohmann::ordered_json data;
    data[arrayMember] = nlohmann::ordered_json::array();
    const std::string text = Envelope(status, {}, std::move(data)).dump();
    // The array is the last member of the last member, so its "[]" is the last one in the text.
    const auto open = text.rfind("[]");
    return {text.substr(0, open + 1), text.substr(open + 1)};
}

}  // namespace server
