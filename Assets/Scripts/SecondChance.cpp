/*
 * Turns the outside event kGranted into calls on the world and voice singletons, passing over
 * whichever is absent and asking for the resurrection last.
 */
#include "SecondChance.h"

#include "VoiceManager.h"
#include "WorldManager.h"
#include "engine/Engine.h"

namespace second_chance {

void grant() {
    WorldManager* world = WorldManager::instance.get();
    if (world) world->OnAddDeath.raise();
    if (VoiceManager* voices = VoiceManager::instance.get()) voices->NeedPlayRevivir();
    if (world) world->NeedResurrect();
}

void registerWith(engine::Engine& engine) {
    engine.setOutsideEventHandler(kGranted, [] { grant(); });
}

}  // namespace second_chance
