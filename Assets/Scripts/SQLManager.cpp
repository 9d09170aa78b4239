#include "SQLManager.h"

#include "Inspection.h"
#include "engine/Engine.h"
#include "engine/Singleton.h"

const engine::Instance<SQLManager> SQLManager::instance{};

void SQLManager::onCreate() {
    if (!engine::claimInstance(instance, this)) {
        // Removes this component alone, where MusicManager removes its whole object.
        engine().destroy(*this);
        return;
    }
    engine().keepAcrossScenes(object());
}

void SQLManager::describe(engine::FieldTable& t) {
    instanceField(t, instance, *this);
}
