#include "Arrow.h"

#include "WorldManager.h"
#include "engine/Engine.h"

void Arrow::onFrame() {
    const engine::Vec3 at = object().position();
    if (at.x > kGoneRight || at.x < kGoneLeft || at.y > kGoneUp || at.y < kGoneDown)
        engine().destroy(object());
}

void Arrow::onTriggerContact(engine::SceneObject& other) {
    // One arrow takes one obstacle: a spent arrow (gone at the end of this frame) hits nothing more.
    if (object().destroyPending() || !other.compareTag("Obstacle")) return;
    if (WorldManager* world = WorldManager::instance.get()) world->DestroyObstacle(other);
    engine().destroy(object());
}
