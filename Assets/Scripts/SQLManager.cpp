#include "SQLManager.h"

#include "Singleton.h"
#include "engine/Engine.h"

engine::Ref<SQLManager> SQLManager::instance;

void SQLManager::onCreate() {
    if (!claimInstance(instance, this)) {
        engine().destroy(*this);
        return;
    }
    engine().keepAcrossScenes(object());
}
