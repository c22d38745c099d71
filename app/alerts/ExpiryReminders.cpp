/*
 * Compares the time left on each code with the configured reminder times and sends a desktop
 * notification for a newly reached one. Wire has to come before Awake, which loads the record of
 * earlier reminders so that the first look already knows them. Update then calls RemindDue at most
 * once a second. The set reminded_ decides what is still to be sent, and it is written back to the
 * file whenever it grows.
 */
#include "app/alerts/ExpiryReminders.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cassert>

#include "app/model/Log.h"
#include "app/model/SaveFile.h"
#include "engine/core/Scene.h"
#include "platform/notify/DesktopNotifier.h"

namespace kf {
namespace {

// Whole hours are given in hours, anything else in minutes: 60 gives "1 hour", 1440 "24 hours", 90
// "90 minutes".
std::string SpanText(std::chrono::minutes before) {
    const auto count = before.count();
    if (count % 60 == 0) {
        const auto hours = count / 60;
        return fmt::format("{} hour{}", hours, hours == 1 ? "" : "s");
    }
    return fmt::format("{} minute{}", count, count == 1 ? "" : "s");
}

}  // namespace

// Keeps pointers to the list, the saved data, the notifier and the log, so these must outlive the
// component.
void ExpiryReminders::Wire(Settings settings, const ShiftCodeList& codes, const SavedData& saved,
                           std::function<common::DateTime()> utcNow, platform::DesktopNotifier& notifier,
                           Log& log, std::filesystem::path recordPath) {
    settings_ = std::move(settings);
    // Nearest first: a code seen late gets the nearest reminder it is inside of.
    std::sort(settings_.before.begin(), settings_.before.end());
    codes_ = &codes;
    saved_ = &saved;
    utcNow_ = std::move(utcNow);
    notifier_ = &notifier;
    log_ = &log;
    recordPath_ = std::move(recordPath);
}

void ExpiryReminders::Awake() {
    assert(codes_ && saved_ && utcNow_ && notifier_ && log_ && "built without its references");
    LoadRecord();
}

void ExpiryReminders::Update() {
    // Once a second of frame time; the look asks for the frame of the next one, so a window that
    // sleeps while nothing changes still wakes for a reminder.
    const double time = GetScene().GetClock().UnscaledTime();
    // nextLook_ starts at 0, so the first Update looks straight away.
    if (time < nextLook_) {
        return;
    }
    nextLook_ = time + 1.0;
    GetScene().RequestFrameAt(nextLook_);
    RemindDue();
}

std::string ExpiryReminders::ReminderTitle(const ShiftCode& code, std::chrono::minutes before) {
    return fmt::format("{} expires in {}", code.Reward(), SpanText(before));
}

void ExpiryReminders::RemindDue() {
    if (!settings_.enabled || settings_.before.empty()) {
        return;
    }
    const common::DateTime now = utcNow_();
    bool changed = false;
    for (const auto& code : *codes_) {
        // The expiry test has to come before the search below: a time left below zero would count
        // as inside the nearest reminder.
        if (code->NeverExpires() || code->Expired(now) || saved_->IsUsed(code->Code())) {
            continue;
        }
        const common::TimeSpan left = code->TimeRemainingDateTime(now);
        // The nearest reminder time the code is inside of; the farther ones are then passed too.
        const auto inside = std::find_if(settings_.before.begin(), settings_.before.end(),
                                         [&](std::chrono::minutes before) { return left <= before; });
        if (inside == settings_.before.end()) {
            continue;
        }
        // Read before the loop below inserts this same key; afterwards it would always be found.
        const bool due = !reminded_.contains(Key{code->Code(), inside->count()});
        for (auto it = inside; it != settings_.before.end(); ++it) {
            // Marks the farther times too. A code first seen with 30 minutes left records 60 and
            // 1440 but sends one notification. The insert runs whatever changed already holds,
            // since |= does not short-circuit.
            changed |= reminded_.insert(Key{code->Code(), it->count()}).second;
        }
        if (due) {
            notifier_->Notify(ReminderTitle(*code, *inside), fmt::format("{}: redeem it before {} UTC.",
                                                                         code->Code(), code->ExpiryString()));
            log_->Print("Reminded of " + code->Code() + " " + SpanText(*inside) + " before it expires.");
        }
    }
    // One write after the whole pass, and none when nothing new was recorded.
    if (changed) {
        SaveRecord();
    }
}

void ExpiryReminders::LoadRecord() {
    const SaveFile file(recordPath_);
    if (!file.Exists()) {
        return;
    }
    auto text = file.Read();
    if (!text.ok()) {
        log_->Warn(text.error());
        return;
    }
    // Parsing without exceptions turns broken text into a discarded value, which fails the
    // is_object test below.
    const auto json = nlohmann::json::parse(text.value(), nullptr, false);
    if (!json.is_object() || !json.contains("reminded") || !json["reminded"].is_array()) {
        log_->Warn(recordPath_.string() + ": not a record of reminders; starting a new one");
        return;
    }
    for (const auto& item : json["reminded"]) {
        // A malformed entry is skipped and the rest still count. The object test comes first
        // because value() throws on anything else.
        if (item.is_object() && item.value("code", nlohmann::json()).is_string() &&
            item.value("minutesBefore", nlohmann::json()).is_number_integer()) {
            reminded_.insert(Key{item["code"].get<std::string>(), item["minutesBefore"].get<std::int64_t>()});
        }
    }
}

void ExpiryReminders::SaveRecord() {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& [code, minutes] : reminded_) {
        list.push_back({{"code", code}, {"minutesBefore", minutes}});
    }
    // A failed write is only logged. The set in memory still prevents repeats in this run, and the
    // next change writes all of it again.
    if (const common::Status written = SaveFile(recordPath_).Write(nlohmann::json{{"reminded", list}}.dump());
        !written) {
        log_->Warn(written.error());
    }
}

}  // namespace kf
