#pragma once
// BowWeapon: sits beside the bow's animation player and relays the end of the draw
// ("weapon_bow_side") to its companion, which then releases an arrow.
#include "engine/Component.h"

class Bebe;

class BowWeapon : public engine::Component {
    CORRE_COMPONENT(BowWeapon)
  public:
    engine::Ref<Bebe> bebe;
    void EndBowShoot();
    void describe(engine::FieldTable& t) override;
};
