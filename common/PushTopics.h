#pragma once
// The push topics, once for the whole tree: those the service's push gateway accepts by default
// and, of them, the ones the administrator's push dialog offers, with the caption it shows. Plain
// data.
#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace common {

enum class InPushDialog { Offered, Left };

struct PushTopic {
    std::string_view name;     // "bl3", sent as "/topics/bl3"
    std::string_view caption;  // the push dialog's entry
    InPushDialog dialog;
};

inline constexpr std::array<PushTopic, 7> kPushTopics{{
    {"bl1", "Borderlands 1", InPushDialog::Offered},
    {"bl2", "Borderlands 2", InPushDialog::Offered},
    {"bl3", "Borderlands 3", InPushDialog::Offered},
    {"bltps", "The Pre-Sequel", InPushDialog::Offered},
    {"debug", "Debug", InPushDialog::Offered},
    {"marketing", "Marketing", InPushDialog::Left},
    {"debug_marketing", "Debug marketing", InPushDialog::Left},
}};

// Every topic's name, in table order.
inline std::vector<std::string> PushTopicNames() {
    std::vector<std::string> names;
    for (const PushTopic& topic : kPushTopics) {
        names.emplace_back(topic.name);
    }
    return names;
}

// The topics the push dialog offers, in its order.
inline std::vector<PushTopic> PushDialogTopics() {
    std::vector<PushTopic> offered;
    for (const PushTopic& topic : kPushTopics) {
        if (topic.dialog == InPushDialog::Offered) {
            offered.push_back(topic);
        }
    }
    return offered;
}

// The push dialog's entries: `none` first, then the caption of each topic it offers.
inline std::vector<std::string> PushDialogCaptions(std::string_view none) {
    std::vector<std::string> captions{std::string(none)};
    for (const PushTopic& topic : PushDialogTopics()) {
        captions.emplace_back(topic.caption);
    }
    return captions;
}

}  // namespace common
