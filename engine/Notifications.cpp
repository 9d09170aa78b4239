#include "engine/Notifications.h"
#include "engine/DateTime.h"
#include "engine/Desktop.h"

#include <algorithm>
#include <cstdio>

#include "engine/Engine.h"
#include "engine/Json.h"
#include "engine/Store.h"

namespace engine {

namespace {

Json entryJson(const ScheduledNotification& n) {
    const Color& c = n.content.iconColor;
    return Json{{"id", n.id},
                {"title", n.content.title},
                {"text", n.content.text},
                {"iconColor", Json::array({c.r, c.g, c.b, c.a})},
                {"smallIcon", n.content.smallIcon},
                {"largeIcon", n.content.largeIcon},
                {"sound", n.content.sound},
                {"vibration", n.content.vibration},
                {"light", n.content.light},
                {"due", n.due.toBinary()},
                {"settled", n.settled},
                {"shown", n.shown}};
}

// Throws (a Json exception) when the entry is not one this code wrote.
ScheduledNotification entryFrom(const Json& j) {
    ScheduledNotification n;
    n.id = j.at("id").get<std::string>();
    n.content.title = j.at("title").get<std::string>();
    n.content.text = j.at("text").get<std::string>();
    const Json& c = j.at("iconColor");
    n.content.iconColor = {c.at(0).get<float>(), c.at(1).get<float>(), c.at(2).get<float>(),
                           c.at(3).get<float>()};
    // These five fall back to a default when the key is absent; a key present with the wrong type
    // still throws, as do the other fields when missing.
    n.content.smallIcon = j.value("smallIcon", "");
    n.content.largeIcon = j.value("largeIcon", "");
    n.content.sound = j.value("sound", true);
    n.content.vibration = j.value("vibration", true);
    n.content.light = j.value("light", true);
    n.due = DateTime::fromBinary(j.at("due").get<std::int64_t>());
    n.settled = j.at("settled").get<bool>();
    n.shown = j.at("shown").get<bool>();
    return n;
}

}  // namespace

// Equal seeds give equal id sequences; the constant keeps this sequence apart from that of a
// same-type generator started from the bare seed.
LocalNotifications::LocalNotifications(Engine& engine, std::uint64_t seed)
    : engine_(engine), ids_(seed ^ 0x6e6f7469666963ULL) {}

void LocalNotifications::requestPermission() {
    if (service_) {
        service_->requestPermission();
        return;
    }
    engine_.log().info("notifications: no notification service in this run; nothing to ask permission of");
}

void LocalNotifications::load() {
    if (loaded_) return;
    // Set before reading, so an unreadable list is reported once and not parsed again; its text
    // stays in the store until the next save() replaces it.
    loaded_ = true;
    entries_.clear();
    const Store& store = engine_.store();
    if (!store.has(kStoreKey)) return;
    try {
        const Json list = Json::parse(store.getString(kStoreKey));
        for (const Json& item : list)
            entries_.push_back(entryFrom(item));
    } catch (const std::exception&) {
        // A list this code did not write is dropped whole rather than half-read.
        entries_.clear();
        engine_.log().error(
            "notifications: the saved list of scheduled notifications is not readable; it is dropped");
    }
    anyPending_ = false;
    for (const auto& n : entries_)
        anyPending_ = anyPending_ || !n.settled;
}

void LocalNotifications::save() {
    // Keep the list short: the oldest settled entries go first.
    while (entries_.size() > kKept) {
        auto it = std::find_if(entries_.begin(), entries_.end(), [](const auto& n) { return n.settled; });
        // With no settled entry left, the earliest scheduled one is dropped although still
        // waiting: 33 pending entries lose the first.
        if (it == entries_.end()) it = entries_.begin();
        entries_.erase(it);
    }
    Json list = Json::array();
    for (const auto& n : entries_)
        list.push_back(entryJson(n));
    engine_.store().setString(kStoreKey, list.dump());
}

std::string LocalNotifications::schedule(const NotificationContent& content, double delaySeconds) {
    load();
    // Sixteen hex digits and the terminating null; smaller numbers are padded, so 0x2a becomes
    // 000000000000002a.
    char id[17];
    std::snprintf(id, sizeof id, "%016llx", static_cast<unsigned long long>(ids_()));
    ScheduledNotification n;
    n.id = id;
    n.content = content;
    // A negative or NaN delay fails the comparison and counts as 0, which makes the entry due at
    // the next poll().
    n.due = engine_.clock().now().addSeconds(delaySeconds > 0 ? delaySeconds : 0);
    entries_.push_back(n);
    anyPending_ = true;
    save();
    return n.id;
}

void LocalNotifications::poll() {
    load();
    if (!anyPending_) return;
    const DateTime now = engine_.clock().now();
    bool changed = false;
    bool pending = false;
    for (auto& n : entries_) {
        if (n.settled) continue;
        if (n.due > now) {
            pending = true;
            continue;
        }
        // Settled before the outcome is known, so a refused notification is not tried again on the
        // next frame.
        n.settled = true;
        changed = true;
        std::string error;
        if (!service_) {
            engine_.log().info("notifications: no notification service in this run; not shown: " +
                               n.content.title);
        } else if (!service_->available()) {
            engine_.log().info("notifications: no notification service is running; not shown: " +
                               n.content.title);
        } else if (service_->post(n.content, error)) {
            n.shown = true;
        } else {
            engine_.log().error("notifications: the notification service refused '" + n.content.title +
                                "': " + error);
        }
    }
    anyPending_ = pending;
    // One write covers all entries settled in this pass.
    if (changed) save();
}

// The reference is to the live list: a later schedule() may reallocate it or erase entries, so
// copy what must outlast that call.
const std::vector<ScheduledNotification>& LocalNotifications::entries() {
    load();
    return entries_;
}

}  // namespace engine
