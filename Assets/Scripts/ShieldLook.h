#pragma once
// ShieldLook: scene wiring that shows the shield bubble while the character's shield is on, through
// PlayerEffects' EnableShield and DisableShield.
#include "engine/Component.h"

class Player;
class PlayerEffects;

class ShieldLook : public engine::Component {
    CORRE_COMPONENT(ShieldLook)
  public:
    engine::Ref<Player> player;
    engine::Ref<PlayerEffects> effects;
    void onFrame() override;

  private:
    bool shown_ = false;
};
