#include "BoxRewardSystem.h"

#include "AdsManager.h"
#include "MenuManager.h"
#include "SavedState.h"
#include "engine/DateTime.h"
#include "engine/Desktop.h"
#include "engine/Engine.h"
#include "engine/Notifications.h"
#include "engine/Store.h"

namespace {
// The notification's small icon in the game's blue.
constexpr engine::Color kNotificationIconColor{0, 0.6f, 1, 1};
}  // namespace

void BoxRewardSystem::onCreate() {
    engine().service<engine::LocalNotifications>().requestPermission();
}

void BoxRewardSystem::onFirstFrame() {
    if (MenuManager* menu = menuManager.get()) {
        boxOpenConnection_ = menu->OnBoxOpen.subscribe(this, &BoxRewardSystem::OnBoxAd);
    }
    if (AdsManager* ads = AdsManager::instance.get()) {
        openBoxConnection_ = ads->OpenBox.subscribe(this, &BoxRewardSystem::OnBoxOpenHandler);
    }
    setCountdown(0.1);
    engine::Store& s = store();
    const engine::DateTime now = clock().now();
    // A stored moment that is not a 64-bit integer counts as absent: the box starts afresh.
    if (const auto stored = saved::boxTimeInit(s)) {
        const double elapsed = now.secondsSince(*stored);
        if (elapsed > limit()) {
            if (MenuManager* menu = menuManager.get()) menu->RewardReady();
            isRewardReady = true;
        } else {
            // A clock set back behind the stored moment makes elapsed negative and the countdown
            // longer than the waiting time; it is never negative.
            setCountdown(limit() - elapsed);
            if (MenuManager* menu = menuManager.get()) menu->RewardReamingTime(currentCowntdownTime);
            isRewardReady = false;
        }
        return;
    }
    // First start on this installation.
    saved::setBoxTimeInit(s, now.addMinutes(-4));
    saved::set(s, saved::NextReward, 0);
    for (const saved::IntKey& key : saved::PowerUps)
        saved::set(s, key, 0);
    saved::set(s, saved::K27Plays, 0);
    saved::set(s, saved::MarlowPlays, 0);
}

void BoxRewardSystem::onFrame() {
    if (!isRewardReady) {
        // Counted in double: a 32-bit countdown from 900 s loses a little of every frame's time.
        if (currentCowntdownTime != static_cast<float>(countdown_)) countdown_ = currentCowntdownTime;
        setCountdown(countdown_ - time().deltaTimePrecise());
        if (MenuManager* menu = menuManager.get()) menu->UpdateTimer(currentCowntdownTime);
        if (currentCowntdownTime < 0) {
            if (MenuManager* menu = menuManager.get()) menu->RewardReady();
            isRewardReady = true;
        }
    }
    if (needToReward.take()) {
        // Hiding the background belongs to the handler, which may run off the frame loop: it is
        // done here, just before the grant.
        if (MenuManager* menu = menuManager.get()) menu->DisableBackground();
        RewardGive();
    }
}

void BoxRewardSystem::onDestroy() {
    openBoxConnection_.disconnect();
    boxOpenConnection_.disconnect();
}

bool BoxRewardSystem::anyPowerUpWaiting() const {
    for (const saved::IntKey& key : saved::PowerUps)
        if (saved::get(store(), key) != 0) return true;
    return false;
}

void BoxRewardSystem::OnBoxAd() {
    if (anyPowerUpWaiting()) {
        if (MenuManager* menu = menuManager.get()) menu->ToggleActiveReward();
        return;
    }
    if (AdsManager* ads = AdsManager::instance.get()) ads->LoadInterstitialRewardBoxAd();
}

void BoxRewardSystem::OnBoxOpenHandler() {
    log().info("OnBoxOpenHandler");
    needToReward.set();
}

void BoxRewardSystem::RewardGive() {
    MenuManager* menu = menuManager.get();
    // A grant request that arrives while the box counts down (a second OpenBox for one
    // advertisement, or one after the box was granted) grants nothing: one opening, one power-up.
    if (!isRewardReady) {
        log().info("BoxRewardSystem: the box is not available; nothing is granted");
        return;
    }
    if (anyPowerUpWaiting()) {
        if (menu) menu->ToggleActiveReward();
        return;
    }
    engine::Store& s = store();
    const int r = saved::get(s, saved::NextReward);
    if (r >= 0 && r <= 3) saved::set(s, saved::PowerUps[static_cast<std::size_t>(r)], 1);
    saved::set(s, saved::NextReward, (r + 1) % 4);

    engine::NotificationContent content;
    content.title = kNotificationTitle;
    content.text = kNotificationText;
    content.iconColor = kNotificationIconColor;
    content.smallIcon = "message";
    content.largeIcon = "app";
    engine().service<engine::LocalNotifications>().schedule(content, static_cast<double>(limit()));

    if (menu) menu->ToggleRewardExplanaton(r);
    OnRewardCollected();
}

void BoxRewardSystem::OnRewardCollected() {
    saved::setBoxTimeInit(store(), clock().now());
    setCountdown(limit());
    if (MenuManager* menu = menuManager.get()) menu->RewardReamingTime(limit());
    isRewardReady = false;
}

void BoxRewardSystem::describe(engine::FieldTable& t) {
    t.readOnly("menuManager", menuManager);
    t.field("rewardMinutes", rewardMinutes);
    t.field("currentCowntdownTime", currentCowntdownTime);
    t.field("isRewardReady", isRewardReady);
    t.computed("needToReward", [this] { return needToReward.peek(); });
    t.method("OnBoxAd", [this] { OnBoxAd(); });
    t.method("OnBoxOpenHandler", [this] { OnBoxOpenHandler(); });
    t.method("RewardGive", [this] { RewardGive(); });
    t.method("OnRewardCollected", [this] { OnRewardCollected(); });
}
