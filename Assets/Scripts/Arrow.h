#pragma once
// Arrow: on each arrow the companion shoots. Touching an "Obstacle" removes that obstacle from the
// field and the arrow with it; anything else (coins, the ground, the player) lets it fly on. An
// arrow that has left the field far beyond the view can meet nothing any more and is removed.
#include "engine/Component.h"

class Arrow : public engine::Component {
    CORRE_COMPONENT(Arrow)
  public:
    void onFrame() override;
    void onTriggerContact(engine::SceneObject& other) override;

    // Obstacles live between x = -15 and 32 and from y = 0 to 5; an arrow past these bounds is
    // out of sight (the view ends at x = +-12.8, y = -3.6 and 10.8) and can never reach one.
    static constexpr float kGoneRight = 40.f;
    static constexpr float kGoneLeft = -25.f;
    static constexpr float kGoneUp = 30.f;
    static constexpr float kGoneDown = -15.f;
};
