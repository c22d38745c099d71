// The desktop notifiers: the recording one lists what it was asked to show and the clicks it is
// told of; the libnotify one never holds up its caller, also on a machine without any notification
// service, and on a session bus with a notification service it hears a click on its bubble.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>

#include "platform/notify/LibnotifyNotifier.h"
#include "platform/notify/RecordingNotifier.h"
#include "support/ScopedEnvironment.h"

// GLib keeps two small records of the D-Bus proxy libnotify makes for the session bus past the
// proxy's end (made once per process, inside g_dbus_proxy_new_for_bus_sync). The fast unwinder
// sees only GLib's allocator of them; nothing of this binary's own allocates through it.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:g_malloc0\n";
}

namespace {

TEST(RecordingNotifier, ListsEachNotificationByTitle) {
    platform::RecordingNotifier notifier;
    notifier.Notify("New Shift Code", "Golden keys");
    notifier.Notify("Code Alert Awarded!", "");
    EXPECT_EQ(notifier.Lines(),
              (std::vector<std::string>{"notified: New Shift Code", "notified: Code Alert Awarded!"}));
    EXPECT_EQ(notifier.Shown().front().body, "Golden keys");
}

TEST(LibnotifyNotifier, WithoutANotificationServiceShowsNothingAndStopsCleanly) {
    kftest::ScopedEnvironment environment;
    environment.Set("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/keyfinch-test-bus");
    environment.Unset("DISPLAY");
    platform::LibnotifyNotifier notifier;
    notifier.Notify("New Shift Code", "Golden keys");
    notifier.Notify("Second", "message");
    // The destructor drops what is still queued and joins the thread without waiting for D-Bus.
}

TEST(RecordingNotifier, HandsOutTheClickedNotificationsOnce) {
    platform::RecordingNotifier notifier;
    notifier.Notify("One", "first");
    notifier.Notify("Two", "second");
    EXPECT_FALSE(notifier.TakeClicked());
    notifier.Click(1);
    const std::optional<platform::Notification> clicked = notifier.TakeClicked();
    ASSERT_TRUE(clicked);
    EXPECT_EQ(clicked->title, "Two");
    EXPECT_EQ(clicked->body, "second");
    EXPECT_FALSE(notifier.TakeClicked());
}

// A private session bus (the system's dbus-daemon) for one test; ends with it.
class SessionBus {
public:
    SessionBus() {
        int out[2];
        if (::pipe(out) != 0) {
            return;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            ::close(out[0]);
            ::execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--print-address=1", nullptr);
            ::_exit(127);
        }
        ::close(out[1]);
        FILE* reader = ::fdopen(out[0], "r");
        char line[512] = {};
        if (reader != nullptr && std::fgets(line, sizeof line, reader) != nullptr) {
            address_ = line;
            while (!address_.empty() && (address_.back() == '\n' || address_.back() == '\r')) {
                address_.pop_back();
            }
        }
        if (reader != nullptr) {
            std::fclose(reader);
        }
    }
    ~SessionBus() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& Address() const { return address_; }

private:
    pid_t pid_ = -1;
    std::string address_;
};

// The desktop's side of org.freedesktop.Notifications, as a notification daemon answers it: takes
// a bubble, and on Click() tells that its default action was invoked.
class NotificationService {
public:
    explicit NotificationService(const std::string& address) {
        connection_ = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        if (connection_ == nullptr) {
            return;
        }
        static const char* kInterface =
            "<node><interface name='org.freedesktop.Notifications'>"
            "<method name='GetServerInformation'><arg type='s' direction='out'/><arg type='s' "
            "direction='out'/>"
            "<arg type='s' direction='out'/><arg type='s' direction='out'/></method>"
            "<method name='GetCapabilities'><arg type='as' direction='out'/></method>"
            "<method name='Notify'><arg type='s'/><arg type='u'/><arg type='s'/><arg type='s'/><arg "
            "type='s'/>"
            "<arg type='as'/><arg type='a{sv}'/><arg type='i'/><arg type='u' direction='out'/></method>"
            "<method name='CloseNotification'><arg type='u'/></method>"
            "</interface></node>";
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kInterface, nullptr);
        static const GDBusInterfaceVTable vtable{&NotificationService::Call, nullptr, nullptr, {}};
        g_dbus_connection_register_object(connection_, "/org/freedesktop/Notifications", node->interfaces[0],
                                          &vtable, this, nullptr, nullptr);
        g_dbus_node_info_unref(node);
        GVariant* reply = g_dbus_connection_call_sync(
            connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "RequestName", g_variant_new("(su)", "org.freedesktop.Notifications", 0u), nullptr,
            G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        if (reply != nullptr) {
            g_variant_unref(reply);
        }
    }
    ~NotificationService() {
        if (connection_ != nullptr) {
            g_dbus_connection_close_sync(connection_, nullptr, nullptr);
            g_object_unref(connection_);
        }
    }
    // Answers calls that have arrived; the test's thread drives the default context.
    void Pump() { g_main_context_iteration(nullptr, FALSE); }
    std::optional<unsigned> Shown() const { return shown_; }
    bool OffersDefault() const { return offersDefault_; }
    void Click(unsigned id) {
        g_dbus_connection_emit_signal(connection_, nullptr, "/org/freedesktop/Notifications",
                                      "org.freedesktop.Notifications", "ActionInvoked",
                                      g_variant_new("(us)", id, "default"), nullptr);
        g_dbus_connection_flush_sync(connection_, nullptr, nullptr);
    }

private:
    static void Call(GDBusConnection*, const char*, const char*, const char*, const char* method,
                     GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
        auto& service = *static_cast<NotificationService*>(self);
        const std::string name = method;
        if (name == "GetServerInformation") {
            g_dbus_method_invocation_return_value(invocation,
                                                  g_variant_new("(ssss)", "test", "keyfinch", "1", "1.2"));
        } else if (name == "GetCapabilities") {
            const char* capabilities[] = {"actions", "body", nullptr};
            g_dbus_method_invocation_return_value(invocation,
                                                  g_variant_new("(^as)", const_cast<char**>(capabilities)));
        } else if (name == "Notify") {
            GVariant* actions = g_variant_get_child_value(parameters, 5);
            gsize count = 0;
            const char** names = g_variant_get_strv(actions, &count);
            for (gsize i = 0; i < count; i += 2) {
                service.offersDefault_ = service.offersDefault_ || std::string(names[i]) == "default";
            }
            g_free(names);
            g_variant_unref(actions);
            service.shown_ = 42;
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", 42u));
        } else {
            g_dbus_method_invocation_return_value(invocation, nullptr);
        }
    }

    GDBusConnection* connection_ = nullptr;
    std::optional<unsigned> shown_;
    bool offersDefault_ = false;
};

TEST(LibnotifyNotifier, AClickOnTheBubbleIsHandedOutAsClicked) {
    SessionBus bus;
    ASSERT_FALSE(bus.Address().empty()) << "dbus-daemon did not start";
    kftest::ScopedEnvironment environment;
    environment.Set("DBUS_SESSION_BUS_ADDRESS", bus.Address());
    NotificationService service(bus.Address());
    platform::LibnotifyNotifier notifier;
    notifier.Notify("New Code Found!", "A new shift code is out");

    // A bounded number of rounds rather than a wall-clock deadline: the D-Bus traffic moves on
    // other threads and processes, each round gives it a moment.
    const auto until = [&](auto done) {
        for (int round = 0; round < 20000; ++round) {
            if (done()) {
                return true;
            }
            service.Pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    };
    ASSERT_TRUE(until([&] { return service.Shown().has_value(); })) << "the bubble never reached the service";
    EXPECT_TRUE(service.OffersDefault());
    EXPECT_FALSE(notifier.TakeClicked());

    // The notifier takes the bubble's id from the service's answer, on its own thread: until it
    // has, a click cannot be told apart, so the service keeps clicking until one arrives.
    std::optional<platform::Notification> clicked;
    ASSERT_TRUE(until([&] {
        service.Click(*service.Shown());
        return (clicked = notifier.TakeClicked()).has_value();
    }));
    EXPECT_EQ(clicked->title, "New Code Found!");
    EXPECT_EQ(clicked->body, "A new shift code is out");
}

}  // namespace
