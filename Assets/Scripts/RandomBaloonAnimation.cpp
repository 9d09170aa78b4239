/*
 * Gives the animation a random speed from 0.75 to 1.25 and a random start point.
 */
#include "RandomBaloonAnimation.h"

#include "engine/Engine.h"

void RandomBaloonAnimation::onFirstFrame() {
    animator = object().getComponent<engine::AnimationPlayer>();
    engine::AnimationPlayer* a = animator.get();
    if (!a) return;
    a->speed = random().range(0.75f, 1.25f);
    a->play("Movement", random().range(0.f, 1.f));
}
