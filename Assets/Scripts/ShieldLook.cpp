/*
 * Calls PlayerEffects only when haveShield changes; a change made while a reference is empty is
 * applied later.
 */
#include "ShieldLook.h"

#include "Player.h"
#include "PlayerEffects.h"

void ShieldLook::onFrame() {
    const Player* p = player.get();
    PlayerEffects* e = effects.get();
    if (!p || !e || p->haveShield == shown_) return;
    shown_ = p->haveShield;
    if (shown_) {
        e->EnableShield();
    } else {
        e->DisableShield();
    }
}
