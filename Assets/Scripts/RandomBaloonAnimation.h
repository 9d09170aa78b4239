#pragma once
// RandomBaloonAnimation: starts a balloon's "Movement" animation at a random point and speed, so
// that balloons created together don't move in step.
#include "engine/Animation.h"
#include "engine/Component.h"

class RandomBaloonAnimation : public engine::Component {
    CORRE_COMPONENT(RandomBaloonAnimation)
  public:
    engine::Ref<engine::AnimationPlayer> animator;
    void onFirstFrame() override;
    void describe(engine::FieldTable& t) override { t.readOnly("animator", animator); }
};
