/*
 * Passes an animation's end on to the companion, if it still exists.
 */
#include "BowWeapon.h"

#include "Bebe.h"

void BowWeapon::EndBowShoot() {
    if (Bebe* b = bebe.get()) b->EndBowShoot();
}

void BowWeapon::describe(engine::FieldTable& t) {
    t.readOnly("bebe", bebe);
    t.method("EndBowShoot", [this] { EndBowShoot(); });
}
