#pragma once
// Player: the running character. It stands still while the field scrolls past; it can only jump.
// It probes the ground, keeps a jump request good for 0.15 s, reacts to obstacles (extra life,
// second-chance offer, death) and coins, runs the shield and its cooldown, and blinks while it is
// invincible after a resurrection.
#include "engine/Animation.h"
#include "engine/Component.h"
#include "engine/Event.h"
#include "engine/Physics.h"
#include "engine/Sprite.h"
#include "engine/UI.h"

class BossClown;
class WorldManager;
class PlayerEffects;

class Player : public engine::Component {
    CORRE_COMPONENT(Player)
  public:
    engine::Ref<engine::RigidBody2D> rb;
    float jumpForce = 12.5f;
    bool isDead = false;
    engine::Ref<BossClown> bossClown;
    engine::Ref<WorldManager> worldManager;
    engine::Ref<engine::Button> shieldButton;
    engine::Ref<engine::Image> shieldUI;
    engine::Event<> OnCoinCollected;
    bool readyToJump = false;
    float lastJumpTime = 0;
    engine::Ref<PlayerEffects> effects;
    bool haveShield = false;
    float shieldTime = 10;
    bool invencible = false;
    engine::Ref<engine::AnimationPlayer> animator;
    engine::Ref<engine::SpriteRenderer> sp;

    void ActivateShield();
    void RemoveExtraLife();
    void Die();

    void onFirstFrame() override;
    void onFrame() override;
    void onTriggerContact(engine::SceneObject& other) override;
    void describe(engine::FieldTable& t) override;

    // The tuning, set by the game scene from its tuning table.
    // Length of the downward ground probe from the feet, in world units.
    float groundProbe = 0.1f;
    // A jump input stays good for this long, in seconds of game time.
    float jumpBuffer = 0.15f;
    // The shield lasts shieldSeconds and can be raised again shieldCooldown seconds after.
    float shieldSeconds = 10;
    double shieldCooldown = 60;
    // After a revive the player is invincible for this long, blinking every blinkSeconds.
    double invincibilitySeconds = 10;
    double blinkSeconds = 0.25;

  private:
    engine::Sequence ResetShield();
    engine::Sequence Invencibility();
    bool grounded() const;
    double totalInvencibilityTime_ = 0;
};
