#pragma once
// Singletons: one instance of a component class per engine.
//
// Each engine keeps a table of instance slots, one per class that asks for one; a slot holds a
// checked reference, so a singleton destroyed with an earlier scene leaves the slot free for the
// next one. A singleton claims its engine's slot at creation when it is empty; a newcomer that finds
// the slot taken destroys itself.
//
// The class-wide `instance` member that game code reads (`WorldManager::instance->...`) is a view:
// it holds nothing and reads the slot of the engine that runs game code on this thread now
// (Engine::current(), Engine.h). So two engines can live side by side in one program, on one
// thread or on several (the score service replays run logs in parallel), and each one's components
// see only its own singletons. Code that knows its engine can ask that engine's slot directly
// (Instance<T>::in(engine)). A slot is read on the frame loop only: a service thread that must reach
// a singleton posts an outside event (Engine::postOutsideEvent) whose handler runs on the frame loop.
//
//   class WorldManager : public engine::Component {
//       static const engine::Instance<WorldManager> instance;
//   ...
//   void WorldManager::onCreate() {
//       if (!engine::claimInstance(instance, this)) { engine().destroy(*this); return; }
#include <cstddef>

#include "engine/Ref.h"

namespace engine {

class Component;
class Engine;

// The engine running game code on this thread now, nullptr when none (Engine::current()).
Engine* currentEngine();
// The number of a class's slot in every engine's table: the same in all of them.
std::size_t newInstanceSlotNumber();
template <class T>
std::size_t instanceSlotNumber() {
    static const std::size_t number = newInstanceSlotNumber();
    return number;
}
// An engine's slot (created empty on first use), and what it holds now (nullptr: empty or gone).
Ref<Component>& instanceSlot(Engine& engine, std::size_t number);
Component* instanceIn(const Engine& engine, std::size_t number);

template <class T>
class Instance {
  public:
    // The instance of the engine running game code on this thread now; nullptr when that engine
    // has none, or when no engine is current.
    T* get() const {
        const Engine* engine = currentEngine();
        return engine ? in(*engine) : nullptr;
    }
    T* operator->() const { return get(); }
    T& operator*() const { return *get(); }
    explicit operator bool() const { return get() != nullptr; }
    // The instance of a given engine.
    static T* in(const Engine& engine) {
        return static_cast<T*>(instanceIn(engine, instanceSlotNumber<T>()));
    }
};

// Claims the slot of the candidate's own engine; false when another instance holds it.
template <class T>
bool claimInstance(const Instance<T>& /*view*/, T* candidate) {
    Ref<Component>& slot = instanceSlot(candidate->engine(), instanceSlotNumber<T>());
    if (slot) return false;
    slot = Ref<Component>(candidate);
    return true;
}

// A slot of one's own (a test's singleton, say): the same rule over a plain checked reference.
template <class T>
bool claimInstance(Ref<T>& slot, T* candidate) {
    if (slot) return false;
    slot = candidate;
    return true;
}

}  // namespace engine
