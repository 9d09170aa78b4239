/*
 * Scrolls a layer left by speed times frame time, so its pace does not depend on the frame rate.
 */
#include "Paralax.h"

#include <cmath>

#include "engine/Engine.h"
#include "engine/Sprite.h"

void Paralax::onFirstFrame() {
    if (auto* sprite = object().getComponent<engine::SpriteRenderer>()) textureWidth = sprite->size.x;
}

void Paralax::onFrame() {
    const engine::Vec3 at = object().position();
    float x = at.x - moveSpeed * time().deltaTime();
    // With a width of 20, x = -20.1 resets to 0.
    if (std::fabs(x) - textureWidth >= 0) x = 0;
    object().setPosition({x, at.y, 0});
}

void Paralax::describe(engine::FieldTable& t) {
    t.field("moveSpeed", moveSpeed);
    t.field("textureWidth", textureWidth);
}
