#include "PushNotification.h"

#include "engine/Engine.h"
#include "engine/Push.h"

namespace {

// The service's event handler for `handler`: on the service's thread it only posts the call, which
// the frame loop makes if the component still lives.
template <class Link, class Args, class Handler>
auto forward(std::shared_ptr<engine::OutsideDoor> door, std::shared_ptr<Link> link, Handler handler) {
    return [door = std::move(door), link = std::move(link), handler](const void* sender, const Args& args) {
        door->post(engine::OutsideDoor::kNoEvent, [link, handler, sender, args] {
            if (!link->owner) return false;
            (link->owner->*handler)(sender, args);
            return true;
        });
    };
}

}  // namespace

void PushNotification::onFirstFrame() {
    service_ = engine().sharedService<engine::push::PushService>();
    if (!service_) return;
    link_->owner = this;
    const std::shared_ptr<engine::OutsideDoor>& door = engine().outsideDoor();
    tokenConnection_ = service_->TokenReceived.subscribe(
        this,
        forward<Link, engine::push::TokenReceivedEventArgs>(door, link_, &PushNotification::OnTokenReceived));
    messageConnection_ =
        service_->MessageReceived.subscribe(this, forward<Link, engine::push::MessageReceivedEventArgs>(
                                                      door, link_, &PushNotification::OnMessageReceived));
    service_->start();
}

void PushNotification::onDestroy() {
    link_->owner = nullptr;
    if (!service_) return;
    tokenConnection_.disconnect();
    messageConnection_.disconnect();
    service_.reset();
}

void PushNotification::OnTokenReceived(const void*, const engine::push::TokenReceivedEventArgs&) {
    log().info(std::string(kTokenLine) + kTokenWithheld);
}

void PushNotification::OnMessageReceived(const void*, const engine::push::MessageReceivedEventArgs& e) {
    log().info(kMessageLine + e.message.from);
}
