/*
 * Connects two logging handlers to the push service for the lifetime of this component. Without a
 * service, nothing is subscribed.
 */
#include "PushNotification.h"

#include "engine/Engine.h"

void PushNotification::onFirstFrame() {
    service_ = engine().pushService();
    if (!service_) return;
    service_->TokenReceived.subscribe(this, &PushNotification::OnTokenReceived);
    service_->MessageReceived.subscribe(this, &PushNotification::OnMessageReceived);
    // Started after subscribing, so that a token or message arriving at once finds its handler.
    service_->start();
}

void PushNotification::onDestroy() {
    // Empty when the first frame never came or found no service.
    if (!service_) return;
    service_->TokenReceived.unsubscribe(this, &PushNotification::OnTokenReceived);
    service_->MessageReceived.unsubscribe(this, &PushNotification::OnMessageReceived);
    service_.reset();
}

void PushNotification::OnTokenReceived(const void*, const engine::push::TokenReceivedEventArgs&) {
    log().info(std::string(kTokenLine) + kTokenWithheld);
}

void PushNotification::OnMessageReceived(const void*, const engine::push::MessageReceivedEventArgs& e) {
    log().info(kMessageLine + e.message.from);
}
