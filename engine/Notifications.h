#pragma once
// Local notifications: posted after a delay, kept in the saved state until they are due.
//
// schedule() notes the notification with its due moment (the date-time clock's now plus the delay)
// under the saved-state key "LocalNotifications" (a JSON list). The engine calls poll() when a
// scene starts and after every frame: each entry that has come due is handed once to the
// notification service, so a notification due while the game runs shows then, and one that came
// due while it was closed shows at the next start. Without a service (headless, or none running)
// the entry is settled with one log line and nothing else. Settled entries stay listed (shown or
// not) until the list outgrows kKept; then the oldest settled ones go first.
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/DateTime.h"
#include "engine/Desktop.h"

namespace engine {

class Engine;

struct ScheduledNotification {
    std::string id;
    NotificationContent content;
    DateTime due;
    bool settled = false;  // handed to the service (or logged without one)
    bool shown = false;    // the service took it
};

class LocalNotifications {
  public:
    static constexpr const char* kStoreKey = "LocalNotifications";
    static constexpr std::size_t kKept = 32;

    explicit LocalNotifications(Engine& engine, std::uint64_t seed);

    void setService(NotificationService* service) { service_ = service; }
    NotificationService* service() const { return service_; }
    // Asks the service for the permission to post (a log line without one).
    void requestPermission();
    // Notes a notification due `delaySeconds` from now; returns its new random identifier.
    std::string schedule(const NotificationContent& content, double delaySeconds);
    // Hands every entry that has come due to the service.
    void poll();
    // All entries kept, in the order they were scheduled.
    const std::vector<ScheduledNotification>& entries();

  private:
    void load();
    void save();
    Engine& engine_;
    NotificationService* service_ = nullptr;
    std::mt19937_64 ids_;
    std::vector<ScheduledNotification> entries_;
    bool loaded_ = false;
    bool anyPending_ = false;
};

}  // namespace engine
