/*
 * Hides the companion once its death animation ends, if it still exists.
 */
#include "DieDissapear.h"

#include "Bebe.h"

void DieDissapear::StartDeath() {
    if (Bebe* b = bebe.get()) b->HideBb();
}

void DieDissapear::describe(engine::FieldTable& t) {
    t.readOnly("bebe", bebe);
    t.method("StartDeath", [this] { StartDeath(); });
}
