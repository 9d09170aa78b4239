#include "OwnRunWatch.h"

#include "engine/Desktop.h"
#include "engine/Engine.h"

void OwnRunWatch::Watch() {
    if (engine::RunViewer* viewer = engine().findService<engine::RunViewer>()) {
        viewer->watchLastRun();
        return;
    }
    log().info("OwnRunWatch: this run has no watch screen");
}

void OwnRunWatch::describe(engine::FieldTable& t) {
    t.method("Watch", [this] { Watch(); });
}
