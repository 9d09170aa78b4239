#pragma once
// FrameOfSprite: scene wiring that shows on a user-interface picture the frame an animation plays on
// a sprite, so that an effect animated in the world can be drawn over the user interface (the
// heart-loss effect over the heart indicator). The sprite itself is left undrawn by the scene.
#include "engine/Component.h"
#include "engine/Ref.h"
#include "engine/Sprite.h"
#include "engine/UI.h"

class FrameOfSprite : public engine::Component {
    CORRE_COMPONENT(FrameOfSprite)
  public:
    engine::Ref<engine::SpriteRenderer> sprite;
    void onFirstFrame() override { follow(); }
    void onFrame() override { follow(); }

  private:
    void follow();
};
