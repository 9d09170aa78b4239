/*
 * Lists six of the sprite's members in the field table under their own names.
 */
#include "engine/Sprite.h"

namespace engine {

void SpriteRenderer::describe(FieldTable& t) {
    t.field("picture", picture);
    t.field("frame", frame);
    t.field("visible", visible);
    t.field("size", size);
    t.field("sortingOrder", sortingOrder);
    t.field("flipX", flipX);
}

}  // namespace engine
