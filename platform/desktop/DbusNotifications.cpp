#include "platform/desktop/DbusNotifications.h"
#include "engine/Desktop.h"

#include <dbus/dbus.h>

#include <cstdint>

namespace platform::desktop {

namespace {
constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
constexpr const char* kAppName = "corre";
// Icon names of the freedesktop icon theme for the two icon kinds the game asks for.
const char* iconName(const std::string& kind) {
    if (kind == "message") return "mail-message-new";
    return "applications-games";
}
// How long the notification stays on screen, in milliseconds; -1 leaves it to the desktop.
constexpr std::int32_t kExpireDefault = -1;

// libdbus wants an error set up before use and freed after; the guard does both on each way out.
// text() returns a copy, which may outlive the guard.
struct ErrorGuard {
    DBusError e;
    ErrorGuard() { dbus_error_init(&e); }
    ~ErrorGuard() { dbus_error_free(&e); }
    std::string text() const { return dbus_error_is_set(&e) ? std::string(e.name) + ": " + e.message : ""; }
};

// Adds one pair of key and variant to the open hints array. The one-character type code doubles as
// the variant's signature. value points to the value itself, so for a string it is the address of
// a const char*, and a boolean must be a 32-bit dbus_bool_t. Containers close in the reverse order
// of opening.
void addHint(DBusMessageIter& dict, const char* key, int type, const void* value) {
    DBusMessageIter entry, variant;
    const char signature[2] = {static_cast<char>(type), 0};
    dbus_message_iter_open_container(&dict, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
    dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &key);
    dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, signature, &variant);
    dbus_message_iter_append_basic(&variant, type, value);
    dbus_message_iter_close_container(&entry, &variant);
    dbus_message_iter_close_container(&dict, &entry);
}
}  // namespace

struct DbusNotifications::Bus {
    DBusConnection* connection = nullptr;
};

DbusNotifications::DbusNotifications() : bus_(std::make_unique<Bus>()) {
    ErrorGuard err;
    // A private connection: closing it at the end is ours to do, and nothing else shares it.
    bus_->connection = dbus_bus_get_private(DBUS_BUS_SESSION, &err.e);
    if (!bus_->connection) {
        error_ = "no session bus (" + err.text() + ")";
        return;
    }
    // By default libdbus ends the whole process when a bus connection is lost; the end of the
    // session bus must not take the game down.
    dbus_connection_set_exit_on_disconnect(bus_->connection, FALSE);
}

DbusNotifications::~DbusNotifications() {
    if (bus_->connection) {
        // A private connection must be closed before its last reference is dropped.
        dbus_connection_close(bus_->connection);
        dbus_connection_unref(bus_->connection);
    }
}

bool DbusNotifications::available() {
    if (!bus_->connection || !dbus_connection_get_is_connected(bus_->connection)) return false;
    ErrorGuard err;
    const bool owned = dbus_bus_name_has_owner(bus_->connection, kService, &err.e);
    if (!owned)
        error_ = dbus_error_is_set(&err.e) ? err.text() : "no notification service on the session bus";
    return owned;
}

bool DbusNotifications::post(const engine::NotificationContent& content, std::string& error) {
    if (!bus_->connection) {
        error = error_;
        return false;
    }
    DBusMessage* message = dbus_message_new_method_call(kService, kPath, kInterface, "Notify");
    if (!message) {
        error = "out of memory";
        return false;
    }
    DBusMessageIter args, actions, hints;
    dbus_message_iter_init_append(message, &args);
    const char* app = kAppName;
    const dbus_uint32_t replaces = 0;
    const char* icon = iconName(content.smallIcon);
    const char* summary = content.title.c_str();
    const char* body = content.text.c_str();
    const dbus_int32_t expire = kExpireDefault;
    // The order and types of the appends form the call's signature, susssasa{sv}i, so none may
    // move or be left out.
    dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &app);
    dbus_message_iter_append_basic(&args, DBUS_TYPE_UINT32, &replaces);
    dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &icon);
    dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &summary);
    dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &body);
    // No actions are offered, but the empty array must still be there as an argument.
    dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, DBUS_TYPE_STRING_AS_STRING, &actions);
    dbus_message_iter_close_container(&args, &actions);
    dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "{sv}", &hints);
    const unsigned char urgency = 1;  // normal
    addHint(hints, "urgency", DBUS_TYPE_BYTE, &urgency);
    const char* category = "im.received";
    addHint(hints, "category", DBUS_TYPE_STRING, &category);
    const char* desktopEntry = kAppName;
    addHint(hints, "desktop-entry", DBUS_TYPE_STRING, &desktopEntry);
    if (content.sound) {
        const char* sound = "message-new-instant";
        addHint(hints, "sound-name", DBUS_TYPE_STRING, &sound);
    } else {
        const dbus_bool_t quiet = TRUE;
        addHint(hints, "suppress-sound", DBUS_TYPE_BOOLEAN, &quiet);
    }
    dbus_message_iter_close_container(&args, &hints);
    dbus_message_iter_append_basic(&args, DBUS_TYPE_INT32, &expire);

    // Sent without waiting for the answer: the frame loop never waits on the desktop.
    const bool sent = dbus_connection_send(bus_->connection, message, nullptr);
    // The send queue holds its own reference, so this one is released whether or not the send
    // worked.
    dbus_message_unref(message);
    if (!sent) {
        error = "the message could not be queued";
        return false;
    }
    // Nothing in this class runs a main loop for the connection, so the queue is written out here.
    dbus_connection_flush(bus_->connection);
    return true;
}

}  // namespace platform::desktop
