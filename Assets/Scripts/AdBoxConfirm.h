#pragma once
// AdBoxConfirm: fills the box's confirmation panel. Each time the panel is shown it presents the
// power-up the box grants next ("NextReward"): image n and text n for index n - 1.
#include "engine/Component.h"
#include "engine/Ref.h"

class AdBoxConfirm : public engine::Component {
    CORRE_COMPONENT(AdBoxConfirm)
  public:
    engine::Ref<engine::SceneObject> image1;
    engine::Ref<engine::SceneObject> text1;
    engine::Ref<engine::SceneObject> image2;
    engine::Ref<engine::SceneObject> text2;
    engine::Ref<engine::SceneObject> image3;
    engine::Ref<engine::SceneObject> text3;
    engine::Ref<engine::SceneObject> image4;
    engine::Ref<engine::SceneObject> text4;

    void onEnable() override;
    void describe(engine::FieldTable& t) override;
};
