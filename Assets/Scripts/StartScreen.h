#pragma once
// StartScreen: the plain start screen. Its play button loads the game scene.
#include "engine/Component.h"

class StartScreen : public engine::Component {
    CORRE_COMPONENT(StartScreen)
  public:
    int gameScene = 1;
    void Play();
    void describe(engine::FieldTable& t) override {
        t.method("Play", [this] { Play(); });
    }
};
