#pragma once
// PushNotification: registers with the push-messaging service at its first frame and writes what
// arrives to the log. The registration token is a secret of this installation: its line says that
// one arrived, never what it is.
//
// The service raises its events on its own thread. What this component adds to them only posts the
// handler's call through the engine's door; OnTokenReceived and OnMessageReceived run on the frame
// loop at the start of the next frame, in the order the events came. A call posted before the
// component was destroyed is refused when it comes through (one log line), so a handler never runs
// on a destroyed component.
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
    // What the posted calls hold: the component while it lives, empty afterwards. Read and written
    // on the frame loop only.
    struct Link {
        PushNotification* owner = nullptr;
    };
    std::shared_ptr<engine::push::PushService> service_;
    engine::Connection tokenConnection_;
    engine::Connection messageConnection_;
    std::shared_ptr<Link> link_ = std::make_shared<Link>();
};
