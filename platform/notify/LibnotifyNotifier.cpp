/*
 * Carries messages from the main thread to the desktop's notification service and clicks back
 * again, with one lock and two queues between the threads. Notify queues a message and wakes the
 * notifier's GLib loop, where ShowQueued takes the whole queue and makes one bubble per message. A
 * click runs OnDefaultAction, which stores the message for TakeClicked; a close runs OnClosed,
 * which releases the bubble. The list of live bubbles is touched on the notifier's thread alone
 * and so needs no lock.
 */
#include "platform/notify/LibnotifyNotifier.h"

#include <libnotify/notify.h>
#include <spdlog/spdlog.h>

#include <algorithm>

namespace platform {
namespace {

// Whether a notification service answers; asked once, on the notifier's thread.
bool StartLibnotify(const std::string& appName) {
    if (!notify_init(appName.c_str())) {
        return false;
    }
    // The call hands out four strings, but only whether it succeeded counts. g_free accepts null,
    // so they are freed the same way after a failure.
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

// What a bubble's action callback needs: the notifier and the message it showed.
struct ActionData {
    LibnotifyNotifier* notifier;
    Notification notification;
};

// The service closes a clicked bubble itself (and says so), so nothing is asked of it here.
void OnDefaultAction(NotifyNotification*, char*, gpointer data) {
    const auto& action = *static_cast<ActionData*>(data);
    action.notifier->Clicked(action.notification);
}

// Given to libnotify with each ActionData, which the bubble owns from then on; deleting it
// elsewhere as well would free it twice.
void DeleteActionData(gpointer data) {
    delete static_cast<ActionData*>(data);
}

void OnClosed(NotifyNotification* bubble, gpointer notifier) {
    static_cast<LibnotifyNotifier*>(notifier)->Closed(bubble);
}

gboolean ShowQueuedOnLoop(gpointer notifier) {
    static_cast<LibnotifyNotifier*>(notifier)->ShowQueued();
    return G_SOURCE_REMOVE;
}

gboolean QuitLoop(gpointer loop) {
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return G_SOURCE_REMOVE;
}

}  // namespace

// The thread is started last, as Run uses the context and the loop at once.
LibnotifyNotifier::LibnotifyNotifier(std::string appName)
    : appName_(std::move(appName)),
      context_(g_main_context_new()),
      loop_(g_main_loop_new(context_, FALSE)),
      thread_([this] { Run(); }) {}

LibnotifyNotifier::~LibnotifyNotifier() {
    // The quit is queued as a callback on the loop, so it takes effect even if the thread has not
    // yet entered g_main_loop_run. Loop and context are released only after the join, since Run
    // uses both until it returns.
    g_main_context_invoke(context_, &QuitLoop, loop_);
    thread_.join();
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
}

void LibnotifyNotifier::Notify(const std::string& title, const std::string& body) {
    {
        std::lock_guard lock(lock_);
        queue_.push_back(Notification{title, body});
    }
    g_main_context_invoke(context_, &ShowQueuedOnLoop, this);
}

std::optional<Notification> LibnotifyNotifier::TakeClicked() {
    std::lock_guard lock(lock_);
    if (clicked_.empty()) {
        return std::nullopt;
    }
    Notification clicked = std::move(clicked_.front());
    clicked_.pop_front();
    return clicked;
}

void LibnotifyNotifier::Run() {
    // The service's signals (a click, a close) are dispatched in the thread's default context.
    g_main_context_push_thread_default(context_);
    g_main_loop_run(loop_);
    // Bubbles not closed by now still hold the reference ShowQueued kept; they are released before
    // libnotify is shut down.
    for (NotifyNotification* bubble : live_) {
        g_object_unref(G_OBJECT(bubble));
    }
    live_.clear();
    if (notify_is_initted()) {
        notify_uninit();
    }
    g_main_context_pop_thread_default(context_);
}

void LibnotifyNotifier::ShowQueued() {
    std::deque<Notification> shown;
    {
        // Swapped out under the lock and shown without it, so a slow D-Bus call does not hold up
        // Notify or TakeClicked.
        std::lock_guard lock(lock_);
        shown.swap(queue_);
    }
    // Two quick Notify calls may both be served by the first callback; the second then finds
    // nothing.
    if (shown.empty()) {
        return;
    }
    if (!started_) {
        // Only once something is to be shown: a run without pushes never talks to D-Bus.
        started_ = true;
        available_ = StartLibnotify(appName_);
        if (!available_) {
            spdlog::info("no desktop notification service: push messages show in the app only");
        }
    }
    if (!available_) {
        return;
    }
    for (const Notification& notification : shown) {
        NotifyNotification* bubble =
            notify_notification_new(notification.title.c_str(), notification.body.c_str(), nullptr);
        notify_notification_add_action(bubble, "default", "Open Keyfinch", &OnDefaultAction,
                                       new ActionData{this, notification}, &DeleteActionData);
        g_signal_connect(bubble, "closed", G_CALLBACK(&OnClosed), this);
        GError* error = nullptr;
        if (notify_notification_show(bubble, &error)) {
            live_.push_back(bubble);  // kept until closed, so that its click can still arrive
        } else {
            spdlog::warn("desktop notification not shown: {}", error ? error->message : "unknown error");
            g_object_unref(G_OBJECT(bubble));
        }
        if (error) {
            g_error_free(error);
        }
    }
}

void LibnotifyNotifier::Clicked(const Notification& notification) {
    std::lock_guard lock(lock_);
    clicked_.push_back(notification);
}

void LibnotifyNotifier::Closed(NotifyNotification* bubble) {
    const auto found = std::find(live_.begin(), live_.end(), bubble);
    if (found != live_.end()) {
        live_.erase(found);
        g_object_unref(G_OBJECT(bubble));
    }
}

}  // namespace platform
