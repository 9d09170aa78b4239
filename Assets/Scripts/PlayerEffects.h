#pragma once
// PlayerEffects: how the character looks in a run. At its first frame it shows the indicator of the
// run's power-up, chooses one of four skins (bonus skins are paid with play counters in the saved
// state) and hands the chosen skin's animation player and sprite renderer to the Player.
#include "engine/Animation.h"
#include "engine/Component.h"
#include "engine/Sprite.h"

class WorldManager;

class PlayerEffects : public engine::Component {
    CORRE_COMPONENT(PlayerEffects)
  public:
    engine::Ref<WorldManager> worldManager;
    engine::Ref<engine::SceneObject> bebe;
    engine::Ref<engine::SceneObject> monedaUI;
    engine::Ref<engine::SceneObject> corazonUI;
    engine::Ref<engine::SceneObject> disableEffect;
    engine::Ref<engine::SceneObject> shield;
    engine::Ref<engine::SceneObject> shieldUI;
    engine::Ref<engine::SceneObject> blueCharacter;
    engine::Ref<engine::SceneObject> redCharacter;
    engine::Ref<engine::SceneObject> marlowCharacter;
    engine::Ref<engine::SceneObject> k26Character;
    engine::Ref<engine::AnimationPlayer> currentAnim;
    engine::Ref<engine::SpriteRenderer> currentSpR;

    void RemoveHeart();
    void EnableShield();
    void DisableShield();

    void onFirstFrame() override;
    void describe(engine::FieldTable& t) override;
};
