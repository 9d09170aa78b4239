#pragma once
#include "GameMenuManager.h"
#include "engine/Component.h"

// PausePC: pauses and resumes the game with the Escape key.
class PausePC : public engine::Component {
    CORRE_COMPONENT(PausePC)
  public:
    engine::Ref<GameMenuManager> gameMenuManager;
    void Puase();
    void onFrame() override;
    void describe(engine::FieldTable& t) override {
        t.readOnly("gameMenuManager", gameMenuManager);
        t.method("Puase", [this] { Puase(); });
    }
};
