#pragma once
// The automation ops "push" and "consent" (docs/automation.md): steer the simulated push service
// and consent module of the engine, and deliver what they hold.
#include "engine/Engine.h"
#include "platform/automation/Automation.h"

namespace platform::sim {

void addServiceOps(automation::Driver& driver, engine::Engine& engine);

}  // namespace platform::sim
