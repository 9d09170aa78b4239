#pragma once
// BossClown: the chaser. Its lunge moves it 8 units to the right at 5 units per second of game time.
#include "engine/Component.h"

class BossClown : public engine::Component {
    CORRE_COMPONENT(BossClown)
  public:
    // The lunge as a timed sequence; the caller starts it (and so owns it).
    engine::Sequence BossClownAttack();
    void describe(engine::FieldTable& t) override;

    static constexpr float kSpeed = 5.f;
    static constexpr float kDistance = 8.f;

  private:
    // What the latest lunge's sequence holds, for inspection; each sequence keeps its own values.
    float maxDistance_ = 0;
    float distanceTraveled_ = 0;
    int lunges_ = 0;
};
