#pragma once
// BossClown: the chaser. Its lunge moves it `lungeDistance` units (8) to the right at `lungeSpeed` units
// (5) per second of game time.
#include "engine/Component.h"

class BossClown : public engine::Component {
    CORRE_COMPONENT(BossClown)
  public:
    // The lunge as a timed sequence; the caller starts it (and so owns it).
    engine::Sequence BossClownAttack();
    void describe(engine::FieldTable& t) override;

    // Set by the game scene from its tuning table.
    float lungeSpeed = 5;
    float lungeDistance = 8;

  private:
    // What the latest lunge's sequence holds, for inspection; each sequence keeps its own values.
    float maxDistance_ = 0;
    float distanceTraveled_ = 0;
    int lunges_ = 0;
};
