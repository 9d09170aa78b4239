#pragma once
// The push-messaging service, as the game asks it: an event with the device's registration token
// and an event with each received message. Both are raised on the service's own thread. start()
// begins the registration: the token follows once the service has one.
#include <string>

#include "engine/Event.h"

namespace engine::push {

struct TokenReceivedEventArgs {
    std::string token;
};

struct Message {
    std::string from;  // the sender; empty when the message names none
};

struct MessageReceivedEventArgs {
    Message message;
};

class PushService {
  public:
    virtual ~PushService() = default;
    Event<const void*, const TokenReceivedEventArgs&> TokenReceived;
    Event<const void*, const MessageReceivedEventArgs&> MessageReceived;
    virtual void start() = 0;
};

}  // namespace engine::push
