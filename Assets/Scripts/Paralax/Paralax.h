#pragma once
// Paralax: one scrolling backdrop layer. It moves left at moveSpeed and jumps back to x = 0 once it
// has travelled one picture width, so a picture that repeats over its width scrolls without end.
#include "engine/Component.h"

class Paralax : public engine::Component {
    CORRE_COMPONENT(Paralax)
  public:
    float moveSpeed = 1;
    float textureWidth = 0;

    void onFirstFrame() override;
    void onFrame() override;
    void describe(engine::FieldTable& t) override;
};
