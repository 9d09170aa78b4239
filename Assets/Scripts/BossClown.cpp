#include "BossClown.h"

#include "engine/Animation.h"
#include "engine/Engine.h"

engine::Sequence BossClown::BossClownAttack() {
    const float maxDistance = lungeDistance;
    float distanceTraveled = 0;
    const int lunge = ++lunges_;
    maxDistance_ = maxDistance;
    distanceTraveled_ = distanceTraveled;
    if (auto* anim = object().getComponentInChildren<engine::AnimationPlayer>();
        anim && anim->hasState("Lunge"))
        anim->play("Lunge");
    do {
        const float step = time().deltaTime() * lungeSpeed;
        engine::Vec3 at = object().position();
        at.x += step;
        object().setPosition(at);
        distanceTraveled += step;
        if (lunge == lunges_) distanceTraveled_ = distanceTraveled;
        co_await engine::nextFrame();
    } while (distanceTraveled < maxDistance);
}

void BossClown::describe(engine::FieldTable& t) {
    t.field("lungeSpeed", lungeSpeed);
    t.field("lungeDistance", lungeDistance);
    t.computed("x", [this] { return object().position().x; });
    t.readOnly("maxDistance", maxDistance_);
    t.readOnly("distanceTraveled", distanceTraveled_);
}
