#pragma once
// SpriteRenderer: draws a picture (or one frame of a picture strip) at its object's position.
// The drawn size is in world units; the picture's bottom centre sits on the object's position
// unless the pivot says otherwise. Higher sorting orders are drawn over lower ones.
#include <string>

#include "engine/Component.h"
#include "engine/Math.h"

namespace engine {

struct Color {
    float r = 1, g = 1, b = 1, a = 1;
    friend bool operator==(const Color&, const Color&) = default;
};

class SpriteRenderer : public Component {
    CORRE_COMPONENT(SpriteRenderer)
  public:
    std::string picture;  // a picture name, e.g. "character_red_run"
    int frame = 0;        // frame of a strip
    bool visible = true;
    Vec2 size{1, 1};        // drawn size in world units
    Vec2 pivot{0.5f, 0.f};  // which point of the picture sits on the position (0..1, from bottom left)
    int sortingOrder = 0;
    Color color{};
    bool flipX = false;
    // Repeat the picture this many times side by side (tiling backdrops).
    int repeat = 1;

    void describe(FieldTable& t) override;
};

}  // namespace engine
