#pragma once
// Texts of stored codes as they may be sent: a row written by another tool can hold bytes that
// are not UTF-8, which no reply, feed or export may carry (the JSON library refuses them). Such
// bytes become U+FFFD, as the feeds already show them. Pure functions; any thread.
#include <string>
#include <string_view>

#include "server/Store.h"

namespace server {

// `text` with every byte that does not start a valid UTF-8 sequence replaced by U+FFFD; false
// (and `text` untouched) when it was valid.
bool ReplaceInvalidUtf8(std::string& text);

// Repairs the code's text members; the names of those that were repaired ("reward, game"), empty
// when all were valid.
std::string RepairCodeTexts(CodeFields& fields);

}  // namespace server
