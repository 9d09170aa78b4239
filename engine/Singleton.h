#pragma once
// The singleton slot: a class-wide `static thread_local engine::Ref<T> instance`, set at creation
// when empty. A newcomer that finds the slot taken destroys itself. The slot holds a checked
// reference, so a singleton destroyed with an earlier scene leaves the slot free for the next one.
//
// The slot is per thread because an engine runs on one thread and one program may run several
// engines at once, each on its own thread (the score service replays run logs in parallel). So the
// slot is read on the frame loop only: a service thread that must reach a singleton posts an outside
// event (Engine::postOutsideEvent) whose handler runs on the frame loop.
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
