#include "SceneKit.h"

namespace scenes {

engine::SpriteRenderer& addSprite(engine::SceneObject& object, std::string picture, engine::Vec2 size,
                                  int sortingOrder) {
    auto& sprite = object.addComponent<engine::SpriteRenderer>();
    sprite.picture = std::move(picture);
    sprite.size = size;
    sprite.sortingOrder = sortingOrder;
    return sprite;
}

engine::AnimationPlayer& addLoop(engine::SceneObject& object, std::string state, std::string picture,
                                 int frames, float frameRate) {
    auto& anim = object.addComponent<engine::AnimationPlayer>();
    anim.addState({state, std::move(picture), frames, frameRate, true, ""});
    anim.defaultState = std::move(state);
    return anim;
}

engine::Text& addText(engine::SceneObject& object, std::string text, engine::Rect rect, float fontSize) {
    auto& t = object.addComponent<engine::Text>();
    t.text = std::move(text);
    t.rect = rect;
    t.fontSize = fontSize;
    return t;
}

engine::Image& addImage(engine::SceneObject& object, std::string picture, engine::Rect rect) {
    auto& image = object.addComponent<engine::Image>();
    image.picture = std::move(picture);
    image.rect = rect;
    return image;
}

}  // namespace scenes
