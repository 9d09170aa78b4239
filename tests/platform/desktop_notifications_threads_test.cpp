// Desktop notifications over a private session bus of the test's own (dbus-daemon): with no
// notification service on it the sender says so and posts nothing; with a stand-in service (a
// thread owning org.freedesktop.Notifications) the Notify call arrives with the title, the text and
// the game's name intact; without any bus it is unavailable. Each test runs in its own process
// (ctest runs them one by one), since the bus library keeps the session address once read.
#include <dbus/dbus.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "platform/desktop/DbusNotifications.h"

namespace {

// A session bus for this test only: started with its address and process id printed, stopped
// with a signal.
class PrivateBus {
  public:
    // popen's pipe carries the daemon's printed lines: the address is read first, then the process
    // id. With --fork the launched process exits and leaves the daemon running, so pclose returns
    // at once instead of waiting for the bus to end.
    PrivateBus() {
        std::FILE* p = ::popen("dbus-daemon --session --fork --print-address=1 --print-pid=1", "r");
        if (!p) return;
        char line[512];
        if (std::fgets(line, sizeof line, p)) address_ = trimmed(line);
        if (std::fgets(line, sizeof line, p)) pid_ = std::atoi(line);
        ::pclose(p);
        // Must be set before anything in the process connects to the session bus, so tests declare
        // the bus ahead of the service and the sender.
        if (!address_.empty()) ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
    }
    ~PrivateBus() {
        // The check matters because kill with pid 0 would signal the test's whole process group.
        if (pid_ > 0) ::kill(pid_, SIGTERM);
    }
    bool started() const { return !address_.empty() && pid_ > 0; }

  private:
    static std::string trimmed(std::string s) {
        // fgets keeps the line ending, which would otherwise become part of the address:
        // "unix:path=/tmp/x\n" becomes "unix:path=/tmp/x".
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
            s.pop_back();
        return s;
    }
    std::string address_;
    // Stays 0 when no id was read; atoi also gives 0 for text without a number, so started()
    // reports both as a failure.
    int pid_ = 0;
};

// Stands in for the desktop's notification service: owns the name and records each Notify call.
class StandInService {
  public:
    StandInService() {
        DBusError e;
        dbus_error_init(&e);
        // A private connection belongs to this object alone, which is why the destructor may, and
        // must, close it before dropping the reference.
        connection_ = dbus_bus_get_private(DBUS_BUS_SESSION, &e);
        if (connection_) {
            // libdbus ends the process when a bus connection drops unless told otherwise, which
            // would take the test run with it.
            dbus_connection_set_exit_on_disconnect(connection_, FALSE);
            // Without queueing, a name that already has an owner gives a different reply, so
            // owned_ stays false instead of the request waiting in line.
            owned_ = dbus_bus_request_name(connection_, "org.freedesktop.Notifications",
                                           DBUS_NAME_FLAG_DO_NOT_QUEUE,
                                           &e) == DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER;
        }
        dbus_error_free(&e);
        // Started last, in the constructor body, when the members declared after thread_ already
        // exist. Without the name there is no thread, hence the joinable() check in the
        // destructor.
        if (owned_) thread_ = std::thread([this] { serve(); });
    }
    ~StandInService() {
        // The order matters: serve() sees the flag after its wait of at most 50 ms, the join ends
        // its use of the connection, and only then is the connection closed.
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (connection_) {
            dbus_connection_close(connection_);
            dbus_connection_unref(connection_);
        }
    }
    bool owned() const { return owned_; }

    struct Call {
        std::string app, summary, body;
    };
    // Returns a copy made under the lock, so the test can inspect it while serve() goes on adding
    // calls.
    std::vector<Call> calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }

  private:
    void serve() {
        while (!stop_) {
            // Waits up to 50 ms for traffic, then the inner loop empties the queue. Messages other
            // than Notify, such as the bus's own signals, are just released.
            dbus_connection_read_write(connection_, 50);
            while (DBusMessage* m = dbus_connection_pop_message(connection_)) {
                if (dbus_message_is_method_call(m, "org.freedesktop.Notifications", "Notify")) {
                    DBusMessageIter it;
                    Call call;
                    // Indexed by argument position: 0 is the app name, 3 the summary and 4 the
                    // body. The null entries step over arguments 1 and 2.
                    std::string* strings[] = {&call.app, nullptr, nullptr, &call.summary, &call.body};
                    if (dbus_message_iter_init(m, &it))
                        for (std::string* target : strings) {
                            if (target && dbus_message_iter_get_arg_type(&it) == DBUS_TYPE_STRING) {
                                // v points into the message's own memory, so the text is copied
                                // before the message is released.
                                const char* v = nullptr;
                                dbus_message_iter_get_basic(&it, &v);
                                *target = v;
                            }
                            if (!dbus_message_iter_next(&it)) break;
                        }
                    {
                        // Recorded before the reply is sent, so a sender that waits for its answer
                        // finds the call already listed. The lock is let go before any bus work.
                        std::lock_guard lock(mutex_);
                        calls_.push_back(call);
                    }
                    DBusMessage* reply = dbus_message_new_method_return(m);
                    // Notify answers with the notification's id as a UINT32; zero is not a valid
                    // id.
                    const dbus_uint32_t id = 1;
                    dbus_message_append_args(reply, DBUS_TYPE_UINT32, &id, DBUS_TYPE_INVALID);
                    dbus_connection_send(connection_, reply, nullptr);
                    dbus_message_unref(reply);
                }
                dbus_message_unref(m);
            }
        }
    }

    DBusConnection* connection_ = nullptr;
    bool owned_ = false;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::vector<Call> calls_;
};

engine::NotificationContent boxReady() {
    engine::NotificationContent c;
    // The leading "¡" takes two bytes in UTF-8, so the comparison also covers text beyond ASCII.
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
    // Has to own the name before the sender is built. Locals are destroyed in reverse, so the
    // sender goes first, then the service, then the bus.
    StandInService service;
    ASSERT_TRUE(service.owned());
    platform::desktop::DbusNotifications notifications;
    ASSERT_TRUE(notifications.available()) << notifications.lastError();
    std::string error;
    ASSERT_TRUE(notifications.post(boxReady(), error)) << error;
    // Polls every 10 ms for at most 10 seconds; on a timeout the size check below reports the
    // failure.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (service.calls().empty() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const auto calls = service.calls();
    // Fatal on purpose, since calls[0] is read next.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].summary, "¡PUEDES ABRIR UNA CAJA!");
    EXPECT_EQ(calls[0].body, boxReady().text);
    // The content passed to post() holds no app name, so this one comes from the sender itself.
    EXPECT_EQ(calls[0].app, "corre");
}

TEST(DesktopNotifications, WithoutABusItIsUnavailable) {
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/corre-test-bus", 1);
    platform::desktop::DbusNotifications notifications;
    EXPECT_FALSE(notifications.available());
    EXPECT_NE(notifications.lastError().find("no session bus"), std::string::npos)
        << notifications.lastError();
    std::string error;
    // Posting while unavailable must return false and also fill in the reason.
    EXPECT_FALSE(notifications.post(boxReady(), error));
    EXPECT_FALSE(error.empty());
}

}  // namespace
