// Placeholder until the physics module lands: a world without bodies.
#include "engine/Physics.h"

namespace engine {
struct PhysicsWorld::Impl {};
PhysicsWorld::PhysicsWorld() = default;
PhysicsWorld::~PhysicsWorld() = default;
void PhysicsWorld::step(float) {}
std::vector<TriggerContact> PhysicsWorld::takeContacts() { return {}; }
}  // namespace engine
