#pragma once
// The class-wide instance slot of the game's singletons. The slot holds a checked reference, so a
// singleton destroyed with an earlier scene leaves the slot free for the next one.
#include "engine/Ref.h"

template <class T>
bool claimInstance(engine::Ref<T>& slot, T* candidate) {
    if (slot) return false;
    slot = candidate;
    return true;
}
