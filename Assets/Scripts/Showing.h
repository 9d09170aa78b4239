#pragma once
// Showing and hiding scene objects through references that may be empty or gone: the game shows
// panels, indicators and effects by their objects' active flags.
#include "engine/SceneObject.h"

inline bool shown(const engine::Ref<engine::SceneObject>& object) {
    const engine::SceneObject* o = object.get();
    return o && o->activeSelf();
}

inline void show(const engine::Ref<engine::SceneObject>& object, bool on) {
    if (engine::SceneObject* o = object.get()) o->setActive(on);
}
