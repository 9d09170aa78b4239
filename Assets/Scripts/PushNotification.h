#pragma once
// PushNotification: registers with the push-messaging service at its first frame and writes what
// arrives to the log. The registration token is a secret of this installation: its line says that
// one arrived, never what it is. Both handlers run on the service's thread and only log.
#include <memory>

#include "engine/Component.h"
#include "engine/Push.h"

class PushNotification : public engine::Component {
    CORRE_COMPONENT(PushNotification)
  public:
    static constexpr const char* kTokenLine = "Received Registration Token: ";
    static constexpr const char* kMessageLine = "Received a new message from: ";
    // What stands in the token's place on its line.
    static constexpr const char* kTokenWithheld = "(withheld)";

    void OnTokenReceived(const void* sender, const engine::push::TokenReceivedEventArgs& token);
    void OnMessageReceived(const void* sender, const engine::push::MessageReceivedEventArgs& e);

    void onFirstFrame() override;
    void onDestroy() override;

  private:
    std::shared_ptr<engine::push::PushService> service_;
};
