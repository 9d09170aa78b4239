#pragma once
// SQLManager: a persistent singleton with no behaviour beyond registering itself.
#include "engine/Component.h"
#include "engine/Singleton.h"

class SQLManager : public engine::Component {
    CORRE_COMPONENT(SQLManager)
  public:
    static const engine::Instance<SQLManager> instance;
    void onCreate() override;
    void describe(engine::FieldTable& t) override;
};
