#include "Player.h"

#include "BossClown.h"
#include "Inspection.h"
#include "PlayerEffects.h"
#include "VoiceManager.h"
#include "WorldManager.h"
#include "engine/Engine.h"

namespace {
VoiceManager* voices() {
    return VoiceManager::instance.get();
}
}  // namespace

void Player::onFirstFrame() {
    // PlayerEffects fills these two references in its own first frame, so that has to run before
    // this one for the chosen skin to be picked up.
    if (PlayerEffects* e = effects.get()) {
        animator = e->currentAnim;
        sp = e->currentSpR;
    }
    if (WorldManager* wm = worldManager.get(); wm && wm->haveShield)
        if (engine::Image* ui = shieldUI.get()) ui->fillAmount = 0;
}

bool Player::grounded() const {
    const engine::Vec3 at = object().position();
    return object().scene()->physics().raycast({at.x, at.y}, {0, -1}, groundProbe, "Ground").has_value();
}

void Player::onFrame() {
    const bool onGround = grounded();
    if ((input().buttonDown("Jump") || input().touchCount() > 0) && !isDead && time().timeScale() > 0) {
        readyToJump = true;
        lastJumpTime = time().time();
    }
    if (onGround && readyToJump && !isDead) {
        if (random().range(0, 10) == 0)
            if (VoiceManager* v = voices()) v->PlayGrito();
        if (engine::AnimationPlayer* a = animator.get()) a->play("Jump");
        if (engine::RigidBody2D* body = rb.get()) body->setVelocity({0, jumpForce});
    }
    if (time().time() - lastJumpTime > jumpBuffer && readyToJump) readyToJump = false;
    if (haveShield) {
        shieldTime -= time().deltaTime();
        if (shieldTime < 0) startSequence(ResetShield());
    }
}

void Player::onTriggerContact(engine::SceneObject& other) {
    WorldManager* wm = worldManager.get();
    if (!wm) return;
    // An extra life is used up first. Without one, the first hit raises the second-chance offer
    // and the next hit kills.
    if (other.compareTag("Obstacle") && !isDead && !invencible && !haveShield) {
        if (wm->haveExtraLife) {
            if (VoiceManager* v = voices()) v->PlayQueja();
            wm->Ressurrect();
        } else if (wm->isLifeAddUsed) {
            Die();
        } else {
            if (VoiceManager* v = voices()) v->PlayQueja();
            // Set before the event is raised, so its handlers already see the offer as used.
            wm->isLifeAddUsed = true;
            wm->OnAddDeath.raise();
        }
    }
    if (other.compareTag("Coin")) {
        if (VoiceManager* v = voices()) v->PlayRecompensa();
        wm->DestroyObstacle(other);
        OnCoinCollected.raise();
    }
}

void Player::Die() {
    if (VoiceManager* v = voices()) v->PlayMuerte();
    isDead = true;
    if (BossClown* clown = bossClown.get()) startSequence(clown->BossClownAttack());
    if (engine::AnimationPlayer* a = animator.get()) a->play("Death");
}

void Player::ActivateShield() {
    WorldManager* wm = worldManager.get();
    // The manager's haveShield means the run owns the shield power-up; the player's own haveShield
    // means the shield is up now.
    if (!wm || !wm->haveShield) return;
    haveShield = true;
    if (engine::Button* b = shieldButton.get()) b->interactable = false;
    if (VoiceManager* v = voices()) v->PlayRecompensa();
}

engine::Sequence Player::ResetShield() {
    engine::Image* ui = shieldUI.get();
    if (ui) ui->fillAmount = 1;
    haveShield = false;
    // Each pass takes off one frame's time and waits for the next frame; waiting that frame's time
    // in seconds instead would take two frames whenever the next one is not longer.
    double cdTime = shieldCooldown;
    do {
        cdTime -= time().deltaTimePrecise();
        // A cooldown of 0 or less (a tuning set from outside) shows no shade rather than a fill
        // that is not a number.
        if ((ui = shieldUI.get()))
            ui->fillAmount = shieldCooldown > 0 ? static_cast<float>(cdTime / shieldCooldown) : 0;
        co_await engine::nextFrame();
    } while (cdTime > 0);
    shieldTime = shieldSeconds;
    if ((ui = shieldUI.get())) ui->fillAmount = 0;
    if (engine::Button* b = shieldButton.get()) b->interactable = true;
}

void Player::RemoveExtraLife() {
    if (PlayerEffects* e = effects.get()) e->RemoveHeart();
    invencible = true;
    startSequence(Invencibility());
}

engine::Sequence Player::Invencibility() {
    // The end is tested every frame and the blink keeps its own schedule, so the invincibility
    // lasts 10 s within one frame whatever the frame rate; waking only with the blink would make it
    // last until the first blink at or after the end.
    totalInvencibilityTime_ = time().timePrecise() + invincibilitySeconds;
    double nextBlink = time().timePrecise();
    while (time().timePrecise() < totalInvencibilityTime_) {
        if (time().timePrecise() >= nextBlink) {
            if (engine::SpriteRenderer* s = sp.get()) s->visible = !s->visible;
            nextBlink += blinkSeconds;
        }
        co_await engine::nextFrame();
    }
    if (engine::SpriteRenderer* s = sp.get()) s->visible = true;
    invencible = false;
}

void Player::describe(engine::FieldTable& t) {
    t.readOnly("rb", rb);
    t.field("jumpForce", jumpForce);
    t.field("isDead", isDead);
    t.readOnly("bossClown", bossClown);
    t.readOnly("worldManager", worldManager);
    t.readOnly("shieldButton", shieldButton);
    t.readOnly("shieldUI", shieldUI);
    eventField(t, "OnCoinCollected", OnCoinCollected);
    t.field("readyToJump", readyToJump);
    t.field("lastJumpTime", lastJumpTime);
    t.readOnly("effects", effects);
    t.field("haveShield", haveShield);
    t.field("shieldTime", shieldTime);
    t.field("invencible", invencible);
    t.field("groundProbe", groundProbe);
    t.field("jumpBuffer", jumpBuffer);
    t.field("shieldSeconds", shieldSeconds);
    t.field("shieldCooldown", shieldCooldown);
    t.field("invincibilitySeconds", invincibilitySeconds);
    t.field("blinkSeconds", blinkSeconds);
    t.computed("grounded", [this] { return grounded(); });
    t.computed("velocity", [this] {
        engine::RigidBody2D* body = rb.get();
        return body ? engine::toJson(body->velocity()) : engine::Json(nullptr);
    });
    t.readOnly("animator", animator);
    t.readOnly("sp", sp);
    t.method("ActivateShield", [this] { ActivateShield(); });
    t.method("RemoveExtraLife", [this] { RemoveExtraLife(); });
    t.method("Die", [this] { Die(); });
}
