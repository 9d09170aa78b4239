#include "FrameOfSprite.h"

#include "engine/SceneObject.h"

void FrameOfSprite::follow() {
    const engine::SpriteRenderer* s = sprite.get();
    engine::Image* image = object().getComponent<engine::Image>();
    if (!s || !image) return;
    image->picture = s->picture;
    image->frame = s->frame;
}
