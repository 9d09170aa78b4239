#pragma once
// The singleton slot: a class-wide `static engine::Ref<T> instance`, set at creation when empty.
// A newcomer that finds the slot taken destroys itself. The slot holds a checked reference, so a
// singleton destroyed with an earlier scene leaves the slot free for the next one.
//
//   void WorldManager::onCreate() {
//       if (!engine::claimInstance(instance, this)) { engine().destroy(*this); return; }
//       ...
#include "engine/Ref.h"

namespace engine {

template <class T>
bool claimInstance(Ref<T>& slot, T* candidate) {
    if (slot) return false;
    slot = candidate;
    return true;
}

}  // namespace engine
