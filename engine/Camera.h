#pragma once
// Camera: which part of the world the front end shows. The view is centred on `center` and is
// `viewHeight` world units tall; its width follows the canvas's 16:9 shape.
#include "engine/Component.h"
#include "engine/Math.h"
#include "engine/Sprite.h"

namespace engine {

class Camera : public Component {
    CORRE_COMPONENT(Camera)
  public:
    Vec2 center{0, 0};
    float viewHeight = 14.4f;
    Color background{0.55f, 0.8f, 0.95f, 1};
    void describe(FieldTable& t) override {
        t.field("center", center);
        t.field("viewHeight", viewHeight);
    }
};

}  // namespace engine
