#pragma once
// SQLManager: a persistent singleton with no behaviour beyond registering itself.
#include "engine/Component.h"

class SQLManager : public engine::Component {
    CORRE_COMPONENT(SQLManager)
  public:
    static engine::Ref<SQLManager> instance;
    void onCreate() override;
    void describe(engine::FieldTable& t) override;
};
