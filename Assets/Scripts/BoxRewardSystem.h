#pragma once
// BoxRewardSystem: the reward box's timer and grant. The box becomes available `rewardMinutes` of
// wall-clock time after the moment stored in "BoxTimeInit", across launches; opening it (after the
// box advertisement) grants the next power-up of the rotation "Vida", "Bebe", "Azul", "Escudo" for
// the next run, restarts the waiting time and schedules a local notification for when the box is
// ready again. Only one power-up waits at a time.
//
// OnBoxOpenHandler may be called off the frame loop (the ad manager's OpenBox): it only sets
// needToReward; the grant, with every saved-state write, happens in the next per-frame update.
#include "engine/Component.h"
#include "engine/Ref.h"
#include "engine/RequestFlag.h"

class AdsManager;
class MenuManager;

class BoxRewardSystem : public engine::Component {
    CORRE_COMPONENT(BoxRewardSystem)
  public:
    engine::Ref<MenuManager> menuManager;
    float rewardMinutes = 15;
    float currentCowntdownTime = 900;
    bool isRewardReady = false;
    engine::RequestFlag needToReward;

    void OnBoxAd();
    void OnBoxOpenHandler();
    void RewardGive();
    void OnRewardCollected();

    // The notification scheduled with each grant.
    static constexpr const char* kNotificationTitle = "¡PUEDES ABRIR UNA CAJA!";
    static constexpr const char* kNotificationText =
        "Esta disponible una caja sorpresa con una poderosa mejora.";

    void onCreate() override;
    void onFirstFrame() override;
    void onFrame() override;
    void onDestroy() override;
    void describe(engine::FieldTable& t) override;

  private:
    float limit() const { return rewardMinutes * 60.f; }
    bool anyPowerUpWaiting() const;
    engine::Connection boxOpenConnection_;  // the menu's OnBoxOpen
    engine::Connection openBoxConnection_;  // the ad manager's OpenBox
    // The countdown in double; `currentCowntdownTime` is its 32-bit form.
    double countdown_ = 900;
    void setCountdown(double seconds) {
        countdown_ = seconds;
        currentCowntdownTime = static_cast<float>(seconds);
    }
};
