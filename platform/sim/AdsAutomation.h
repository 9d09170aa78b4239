#pragma once
// The automation op "ads" (docs/automation.md): steers the simulated ad network of the engine —
// delivery mode, queued outcomes, delivering what is pending — and answers its state.
#include "engine/Engine.h"
#include "platform/automation/Automation.h"

namespace platform::sim {

// Adds "ads" to the driver. Commands that only ask for the state are queries; the others change the
// game and are recorded.
void addAdsOp(automation::Driver& driver, engine::Engine& engine);

}  // namespace platform::sim
