#pragma once
// Desktop notifications on the session bus: the Notify call of the desktop's notification service
// (org.freedesktop.Notifications). Without a session bus, or with no service on it, available()
// says so and nothing is posted.
#include <memory>
#include <string>

#include "engine/Desktop.h"

namespace platform::desktop {

class DbusNotifications final : public engine::NotificationService {
  public:
    // Connects to the session bus; a failure leaves the service unavailable (see lastError()).
    DbusNotifications();
    ~DbusNotifications() override;
    DbusNotifications(const DbusNotifications&) = delete;
    DbusNotifications& operator=(const DbusNotifications&) = delete;

    bool available() override;
    bool post(const engine::NotificationContent& content, std::string& error) override;
    const std::string& lastError() const { return error_; }

  private:
    struct Bus;
    std::unique_ptr<Bus> bus_;
    std::string error_;
};

}  // namespace platform::desktop
