#pragma once
// OwnRunWatch: the menu's offer to watch the player's own last finished run, from the run logs the
// game keeps in runs/ of its data folder; the window's watch screen plays it.
#include "engine/Component.h"

class OwnRunWatch : public engine::Component {
    CORRE_COMPONENT(OwnRunWatch)
  public:
    // Asks the watch screen for the last kept run; without a watch screen (headless) a log line says so.
    void Watch();
    void describe(engine::FieldTable& t) override;
};
