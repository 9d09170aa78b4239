// Desktop notifications over a private session bus of the test's own (dbus-daemon): with no
// notification service on it the sender says so and posts nothing; with a stand-in service (a
// child process owning org.freedesktop.Notifications) the Notify call arrives with the title, the text and
// the game's name intact; without any bus it is unavailable. Each test runs in its own process
// (ctest runs them one by one), since the bus library keeps the session address once read.
#include <dbus/dbus.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/Desktop.h"
#include "platform/desktop/DbusNotifications.h"

namespace {

// A session bus for this test only: started with its address and process id printed, stopped
// with a signal.
class PrivateBus {
  public:
    PrivateBus() {
        std::FILE* p = ::popen("dbus-daemon --session --fork --print-address=1 --print-pid=1", "r");
        if (!p) return;
        char line[512];
        if (std::fgets(line, sizeof line, p)) address_ = trimmed(line);
        if (std::fgets(line, sizeof line, p)) pid_ = std::atoi(line);
        ::pclose(p);
        if (!address_.empty()) ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
    }
    ~PrivateBus() {
        if (pid_ > 0) ::kill(pid_, SIGTERM);
    }
    bool started() const { return !address_.empty() && pid_ > 0; }

  private:
    static std::string trimmed(std::string s) {
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
            s.pop_back();
        return s;
    }
    std::string address_;
    int pid_ = 0;
};

// Stands in for the desktop's notification service, in a child process of its own (one bus
// connection per process, as on a desktop): it owns the name, answers one Notify call and writes
// the call's app name, summary and body to a pipe, one line each.
class StandInService {
  public:
    StandInService() {
        int ready[2], out[2];
        if (::pipe(ready) != 0 || ::pipe(out) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(out[0]);
            ::_exit(serve(ready[1], out[1]));
        }
        ::close(ready[1]);
        ::close(out[1]);
        char c = 0;
        owned_ = ::read(ready[0], &c, 1) == 1 && c == '1';
        ::close(ready[0]);
        out_ = ::fdopen(out[0], "r");
    }
    ~StandInService() {
        if (out_) std::fclose(out_);
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    bool owned() const { return owned_; }

    struct Call {
        std::string app, summary, body;
    };
    // The call the service received (empty members when none came).
    Call call() {
        Call c;
        for (std::string* target : {&c.app, &c.summary, &c.body}) {
            char line[1024];
            if (!out_ || !std::fgets(line, sizeof line, out_)) break;
            *target = line;
            if (!target->empty() && target->back() == '\n') target->pop_back();
        }
        return c;
    }

  private:
    static int serve(int ready, int out) {
        DBusError e;
        dbus_error_init(&e);
        DBusConnection* connection = dbus_bus_get_private(DBUS_BUS_SESSION, &e);
        const bool owned = connection && dbus_bus_request_name(connection, "org.freedesktop.Notifications",
                                                               DBUS_NAME_FLAG_DO_NOT_QUEUE,
                                                               &e) == DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER;
        const char flag = owned ? '1' : '0';
        if (::write(ready, &flag, 1) != 1 || !owned) return 1;
        ::close(ready);
        for (int rounds = 0; rounds < 200; ++rounds) {  // at most about 10 s
            dbus_connection_read_write(connection, 50);
            while (DBusMessage* m = dbus_connection_pop_message(connection)) {
                if (!dbus_message_is_method_call(m, "org.freedesktop.Notifications", "Notify")) {
                    dbus_message_unref(m);
                    continue;
                }
                std::string text;
                DBusMessageIter it;
                if (dbus_message_iter_init(m, &it))
                    for (int i = 0; i < 5; ++i) {
                        if ((i == 0 || i == 3 || i == 4) &&
                            dbus_message_iter_get_arg_type(&it) == DBUS_TYPE_STRING) {
                            const char* v = nullptr;
                            dbus_message_iter_get_basic(&it, &v);
                            text += std::string(v) + "\n";
                        }
                        if (!dbus_message_iter_next(&it)) break;
                    }
                DBusMessage* reply = dbus_message_new_method_return(m);
                const dbus_uint32_t id = 1;
                dbus_message_append_args(reply, DBUS_TYPE_UINT32, &id, DBUS_TYPE_INVALID);
                dbus_connection_send(connection, reply, nullptr);
                dbus_connection_flush(connection);
                dbus_message_unref(reply);
                dbus_message_unref(m);
                return ::write(out, text.data(), text.size()) == static_cast<ssize_t>(text.size()) ? 0 : 1;
            }
        }
        return 1;
    }

    pid_t pid_ = -1;
    bool owned_ = false;
    std::FILE* out_ = nullptr;
};

engine::NotificationContent boxReady() {
    engine::NotificationContent c;
    c.title = "¡PUEDES ABRIR UNA CAJA!";
    c.text = "Esta disponible una caja sorpresa con una poderosa mejora.";
    return c;
}

TEST(DesktopNotifications, ABusWithoutTheServiceIsUnavailableAndPostsNothing) {
    PrivateBus bus;
    ASSERT_TRUE(bus.started());
    platform::desktop::DbusNotifications notifications;
    EXPECT_FALSE(notifications.available());
    EXPECT_NE(notifications.lastError().find("no notification service"), std::string::npos)
        << notifications.lastError();
}

TEST(DesktopNotifications, TheServiceReceivesTitleAndTextIntact) {
    PrivateBus bus;
    ASSERT_TRUE(bus.started());
    StandInService service;
    ASSERT_TRUE(service.owned());
    platform::desktop::DbusNotifications notifications;
    ASSERT_TRUE(notifications.available()) << notifications.lastError();
    std::string error;
    ASSERT_TRUE(notifications.post(boxReady(), error)) << error;
    const StandInService::Call call = service.call();
    EXPECT_EQ(call.summary, "¡PUEDES ABRIR UNA CAJA!");
    EXPECT_EQ(call.body, boxReady().text);
    EXPECT_EQ(call.app, "corre");
}

TEST(DesktopNotifications, WithoutABusItIsUnavailable) {
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/corre-test-bus", 1);
    platform::desktop::DbusNotifications notifications;
    EXPECT_FALSE(notifications.available());
    EXPECT_NE(notifications.lastError().find("no session bus"), std::string::npos)
        << notifications.lastError();
    std::string error;
    EXPECT_FALSE(notifications.post(boxReady(), error));
    EXPECT_FALSE(error.empty());
}

}  // namespace
