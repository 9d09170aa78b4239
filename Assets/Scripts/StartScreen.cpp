/*
 * The scene number is read from gameScene at each press.
 */
#include "StartScreen.h"

#include "engine/Engine.h"

void StartScreen::Play() {
    engine().loadScene(gameScene);
}
