/*
 * Runs the shared push check with itself as listener, then keeps the latest token and logs tokens
 * and message senders.
 */
#include "FirebaseManager.h"

#include <cassert>

#include "app/alerts/AlertTexts.h"
#include "app/alerts/PushCheck.h"
#include "app/model/Log.h"

namespace kf {

void FirebaseManager::Awake() {
    assert(client != nullptr && log != nullptr && "FirebaseManager needs its push client and log");
}

void FirebaseManager::Start() {
    StartPushCheck(*client, *log, *this);
}

void FirebaseManager::OnTokenReceived(const std::string& received) {
    // A later token replaces the earlier one, so the field holds the last one received.
    token = received;
    log->Print(std::string(alert_texts::kTokenLog) + received);
}

void FirebaseManager::OnMessageReceived(const platform::PushMessage& message) {
    log->Print(std::string(alert_texts::kMessageFromLog) + message.from);
}

}  // namespace kf
