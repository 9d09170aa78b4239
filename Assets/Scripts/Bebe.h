#pragma once
// Bebe: the baby archer companion of a run with the "Bebe" power-up. Prompted by each spawn of the
// obstacle field it refreshes its target list (the nearest obstacles ahead of the player) and may
// draw its bow; each completed draw releases one arrow at the nearest target and draws again while
// targets remain. When the run ends it plays its death animation and then disappears.
#include <vector>

#include "engine/Animation.h"
#include "engine/Component.h"
#include "engine/Scene.h"

class Bebe : public engine::Component {
    CORRE_COMPONENT(Bebe)
  public:
    // Percent threshold of a spawn's draw (0..100) above which a shot begins, once the first shot
    // has begun.
    float arrowShootChance = 93.33f;
    engine::Ref<engine::AnimationPlayer> moveAnimator;
    engine::Ref<engine::AnimationPlayer> bowAnimator;
    engine::Ref<engine::SceneObject> arm;
    engine::Ref<engine::SceneObject> bow;
    const engine::Template* arrow = nullptr;
    engine::Ref<engine::SceneObject> shootPoint;

    void ShootBow();
    void EndBowShoot();
    void Die();
    void HideBb();

    void onFirstFrame() override;
    void onDisable() override;
    void describe(engine::FieldTable& t) override;

    // The aim point lies this far above the target's position (the game scene's tuning sets
    // `aimHeight` to it), and arrows leave at `arrowSpeed`.
    static constexpr float kAimHeight = 1.5f;
    float aimHeight = kAimHeight;
    float arrowSpeed = 20;
    // A direction shorter than this counts as no direction.
    static constexpr float kMinDirection = 0.00001f;

    // The aim angle in degrees for a direction from the shoot point to the aim point: the angle
    // between the world x axis and the direction, negative when it points down; 0 for no direction.
    static float AimAngle(engine::Vec3 direction);

  private:
    void SpawnObstacleHandler();
    void release(float angle);
    float first = 0;
    std::vector<engine::Ref<engine::SceneObject>> obstacles;
    engine::Connection spawnConnection_;    // ends when the companion is disabled
    engine::Connection gameEndConnection_;  // ends with the companion
};
