#pragma once
// Reads the payload of a push message as the broker hands it to the device: a JSON object with
// "message_id", "from" and "notification" {"title", "body"}, every member optional. Members of
// another type read as empty; a payload that is no JSON object, or nests deeper than a push
// message does, is refused. The payload comes from the network, so nothing in it may hurt the
// reader. Pure; any thread.
#include <optional>
#include <string_view>

#include "platform/push/PushClient.h"

namespace platform {

// The message on the push topic `topic`; "from" defaults to "/topics/" and the topic.
std::optional<PushMessage> DecodePushPayload(std::string_view topic, std::string_view payload);

}  // namespace platform
