#include "Bebe.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "Showing.h"
#include "WorldManager.h"
#include "engine/Engine.h"
#include "engine/Physics.h"

using engine::SceneObject;
using engine::Vec3;

namespace {
constexpr float kDegrees = 180.f / std::numbers::pi_v<float>;
}  // namespace

void Bebe::onFirstFrame() {
    if (WorldManager* world = WorldManager::instance.get()) {
        spawnConnection_ = world->OnSpawnObstacle.subscribe(this, &Bebe::SpawnObstacleHandler);
        gameEndConnection_ = world->OnGameEnd.subscribe(this, &Bebe::Die);
    }
    first = arrowShootChance;
}

void Bebe::onDisable() {
    // Only the spawns stop reaching a hidden companion; the end of the run still does.
    spawnConnection_.disconnect();
}

void Bebe::SpawnObstacleHandler() {
    WorldManager* world = WorldManager::instance.get();
    if (!world) return;
    obstacles.clear();
    for (SceneObject* o : world->GetClosestObstacles())
        obstacles.emplace_back(o);
    const float r = random().range(0.f, 100.f);
    if (r > arrowShootChance - first) {
        first = 0;
        ShootBow();
    }
}

void Bebe::ShootBow() {
    if (engine::AnimationPlayer* body = moveAnimator.get()) body->play("Bow");
    show(arm, true);
    show(bow, true);
    if (engine::AnimationPlayer* bowAnim = bowAnimator.get()) bowAnim->play("weapon_bow_side");
}

float Bebe::AimAngle(Vec3 d) {
    const float length = d.length();
    // Written as a negation so that a NaN length also returns 0, and no division by a near-zero
    // length follows.
    if (!(length > kMinDirection)) return 0;
    d = d * (1.f / length);
    const float angle = std::acos(std::clamp(d.x, -1.f, 1.f)) * kDegrees;
    // acos yields only 0 to 180 degrees, so the sign comes from y: (3, 4) gives about 53.13 and
    // (3, -4) gives -53.13.
    return d.y < 0 ? -angle : angle;
}

void Bebe::EndBowShoot() {
    if (engine::AnimationPlayer* body = moveAnimator.get()) body->play("Run");
    show(arm, false);
    show(bow, false);
    if (!obstacles.empty()) {
        SceneObject* target = obstacles.front().get();
        const SceneObject* from = shootPoint.get();
        if (!target || target->destroyPending() || !from) {
            // The nearest target is gone (shot, collected or passed): this release fires nothing
            // and the rest of this list is dropped; the next spawn brings a fresh one.
            obstacles.clear();
            return;
        }
        const Vec3 aim = target->position() + Vec3{0, aimHeight, 0};
        release(AimAngle(aim - from->position()));
        obstacles.erase(obstacles.begin());
    } else {
        release(0);
    }
    if (!obstacles.empty()) ShootBow();
}

void Bebe::release(float angle) {
    const SceneObject* from = shootPoint.get();
    if (!arrow || !from) return;
    SceneObject& shot = engine().instantiate(*arrow, from->position(), angle);
    if (auto* body = shot.getComponent<engine::RigidBody2D>()) {
        const float radians = angle / kDegrees;
        body->setVelocity({arrowSpeed * std::cos(radians), arrowSpeed * std::sin(radians)});
    }
}

void Bebe::Die() {
    if (engine::AnimationPlayer* body = moveAnimator.get()) body->play("Die");
    show(arm, false);
    show(bow, false);
}

void Bebe::HideBb() {
    object().setActive(false);
}

void Bebe::describe(engine::FieldTable& t) {
    t.field("arrowShootChance", arrowShootChance);
    t.field("aimHeight", aimHeight);
    t.field("arrowSpeed", arrowSpeed);
    t.readOnly("first", first);
    t.readOnly("moveAnimator", moveAnimator);
    t.readOnly("bowAnimator", bowAnimator);
    t.readOnly("arm", arm);
    t.readOnly("bow", bow);
    t.computed("arrow", [this] { return arrow ? engine::Json(arrow->name()) : engine::Json(nullptr); });
    t.readOnly("shootPoint", shootPoint);
    t.readOnly("obstacles", obstacles);
    t.method("ShootBow", [this] { ShootBow(); });
    t.method("EndBowShoot", [this] { EndBowShoot(); });
    t.method("Die", [this] { Die(); });
    t.method("HideBb", [this] { HideBb(); });
}
