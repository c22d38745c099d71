/*
 * Shows desktop notifications from a thread of its own, so that callers only queue a message and
 * go on. Run sleeps until the first message, starts libnotify only then, and shows the messages
 * one by one in order. lock_ guards queue_ and stopping_, and is released around the calls to the
 * desktop.
 */
#include "platform/notify/LibnotifyNotifier.h"

#include <libnotify/notify.h>
#include <spdlog/spdlog.h>

namespace platform {
namespace {

// Whether a notification service answers; asked once, on the notifier's thread.
bool StartLibnotify(const std::string& appName) {
    if (!notify_init(appName.c_str())) {
        return false;
    }
    char* name = nullptr;
    char* vendor = nullptr;
    char* version = nullptr;
    char* specVersion = nullptr;
    const bool answered = notify_get_server_info(&name, &vendor, &version, &specVersion);
    g_free(name);
    g_free(vendor);
    g_free(version);
    g_free(specVersion);
    return answered;
}

}  // namespace

// The thread starts during construction, so the members Run uses must be declared before thread_.
LibnotifyNotifier::LibnotifyNotifier(std::string appName)
    : appName_(std::move(appName)), thread_([this] { Run(); }) {}

LibnotifyNotifier::~LibnotifyNotifier() {
    {
        std::lock_guard lock(lock_);
        // Set under the lock so that the thread cannot miss it between testing its condition and
        // falling asleep. Messages still queued are dropped, but a bubble being shown is waited
        // for.
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void LibnotifyNotifier::Notify(const std::string& title, const std::string& body) {
    {
        std::lock_guard lock(lock_);
        queue_.emplace_back(title, body);
    }
    wake_.notify_all();
}

void LibnotifyNotifier::Run() {
    std::unique_lock lock(lock_);
    wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (stopping_) {
        return;
    }
    lock.unlock();
    const bool available = StartLibnotify(appName_);
    if (!available) {
        spdlog::info("no desktop notification service: push messages show in the app only");
    }
    lock.lock();
    while (true) {
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (stopping_) {
            break;
        }
        auto [title, body] = std::move(queue_.front());
        queue_.pop_front();
        if (!available) {
            // Messages are still taken off without a service, or the queue would grow for as long
            // as the app runs.
            continue;
        }
        lock.unlock();
        NotifyNotification* bubble = notify_notification_new(title.c_str(), body.c_str(), nullptr);
        GError* error = nullptr;
        if (!notify_notification_show(bubble, &error)) {
            spdlog::warn("desktop notification not shown: {}", error ? error->message : "unknown error");
        }
        if (error) {
            g_error_free(error);
        }
        g_object_unref(G_OBJECT(bubble));
        lock.lock();
    }
    // Asks libnotify itself, since its start can succeed even when no service answers.
    if (notify_is_initted()) {
        notify_uninit();
    }
}

}  // namespace platform
