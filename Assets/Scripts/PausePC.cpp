/*
 * Turns a press of Escape into a pause toggle on the game menu manager.
 */
#include "PausePC.h"

#include "engine/Engine.h"

void PausePC::onFrame() {
    if (input().keyDown(engine::Key::Escape)) Puase();
}

void PausePC::Puase() {
    if (GameMenuManager* g = gameMenuManager.get()) g->TogglePause();
}
