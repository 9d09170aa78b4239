#pragma once
// DieDissapear: sits beside the companion's body animation and relays the end of its "Die"
// animation, after which the companion disappears.
#include "engine/Component.h"

class Bebe;

class DieDissapear : public engine::Component {
    CORRE_COMPONENT(DieDissapear)
  public:
    engine::Ref<Bebe> bebe;
    void StartDeath();
    void describe(engine::FieldTable& t) override;
};
