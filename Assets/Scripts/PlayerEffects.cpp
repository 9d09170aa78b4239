/*
 * Sets up the look of a run once, at the first frame. The run's power-up flags in WorldManager
 * decide the indicator and whether the blue skin is worn; otherwise the saved play counters decide
 * between a bonus skin and the red one. The chosen skin's animation player and renderer are then
 * published for Player to copy. The remaining methods only switch effect objects.
 */
#include "PlayerEffects.h"

#include "SavedState.h"
#include "Showing.h"
#include "WorldManager.h"
#include "engine/SceneObject.h"

void PlayerEffects::onFirstFrame() {
    const WorldManager* wm = worldManager.get();
    engine::Ref<engine::SceneObject> skin = redCharacter;
    bool powerUp = true;
    // Only the first match counts, so a run with several flags set shows one indicator.
    if (wm && wm->haveBaby) {
        show(bebe, true);
    } else if (wm && wm->haveCoinChance) {
        show(monedaUI, true);
    } else if (wm && wm->haveExtraLife) {
        show(corazonUI, true);
    } else if (wm && wm->haveShield) {
        show(shieldUI, true);
    } else {
        powerUp = false;
    }
    if (powerUp) {
        // A power-up run spends no bonus play. With K27Plays at 2 and MarlowPlays at 1, three runs
        // without a power-up wear k26, k26 and marlow, and the fourth wears red.
        skin = blueCharacter;
    } else if (saved::has(store(), saved::K27Plays) && saved::get(store(), saved::K27Plays) >= 1) {
        saved::set(store(), saved::K27Plays, saved::get(store(), saved::K27Plays) - 1);
        skin = k26Character;
    } else if (saved::has(store(), saved::MarlowPlays) && saved::get(store(), saved::MarlowPlays) >= 1) {
        saved::set(store(), saved::MarlowPlays, saved::get(store(), saved::MarlowPlays) - 1);
        skin = marlowCharacter;
    }
    for (const auto* each : {&blueCharacter, &redCharacter, &marlowCharacter, &k26Character})
        show(*each, each->get() == skin.get());
    // Without a skin object, both references keep what they held.
    if (engine::SceneObject* chosen = skin.get()) {
        currentAnim = chosen->getComponent<engine::AnimationPlayer>();
        currentSpR = chosen->getComponent<engine::SpriteRenderer>();
    }
}

void PlayerEffects::RemoveHeart() {
    show(disableEffect, true);
}
void PlayerEffects::EnableShield() {
    show(shield, true);
}
void PlayerEffects::DisableShield() {
    show(shield, false);
}

void PlayerEffects::describe(engine::FieldTable& t) {
    t.readOnly("worldManager", worldManager);
    t.readOnly("bebe", bebe);
    t.readOnly("monedaUI", monedaUI);
    t.readOnly("corazonUI", corazonUI);
    t.readOnly("disableEffect", disableEffect);
    t.readOnly("shield", shield);
    t.readOnly("shieldUI", shieldUI);
    t.readOnly("blueCharacter", blueCharacter);
    t.readOnly("redCharacter", redCharacter);
    t.readOnly("marlowCharacter", marlowCharacter);
    t.readOnly("k26Character", k26Character);
    t.readOnly("currentAnim", currentAnim);
    t.readOnly("currentSpR", currentSpR);
    t.method("RemoveHeart", [this] { RemoveHeart(); });
    t.method("EnableShield", [this] { EnableShield(); });
    t.method("DisableShield", [this] { DisableShield(); });
}
