/*
 * Keeps notifications in memory: Notify appends to the shown list, Click copies an entry from it
 * into the click queue, and TakeClicked hands those out oldest first.
 */
#include "platform/notify/RecordingNotifier.h"

namespace platform {

void RecordingNotifier::Notify(const std::string& title, const std::string& body) {
    shown_.push_back(Notification{title, body});
}

std::optional<Notification> RecordingNotifier::TakeClicked() {
    if (clicked_.empty()) {
        return std::nullopt;
    }
    Notification clicked = std::move(clicked_.front());
    clicked_.pop_front();
    return clicked;
}

void RecordingNotifier::Click(std::size_t index) {
    // An index past the end throws std::out_of_range and queues nothing.
    clicked_.push_back(shown_.at(index));
}

std::vector<std::string> RecordingNotifier::Lines() const {
    std::vector<std::string> lines;
    lines.reserve(shown_.size());
    for (const auto& notification : shown_) {
        lines.push_back("notified: " + notification.title);
    }
    return lines;
}

}  // namespace platform
