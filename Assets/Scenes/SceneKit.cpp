/*
 * Small builders that put one drawable or clickable component on a scene object, fill in its
 * fields and return a reference to it, so that a caller can go on to set a pivot, a colour or a
 * click handler. The button builders also create the objects they need, as children of the given
 * parent.
 */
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
    // The state name is copied here and moved only on the next line, because the default state
    // must carry the same name as the state just added.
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

engine::Button& addButton(engine::Scene& scene, engine::SceneObject& parent, const std::string& name,
                          const std::string& label, engine::Rect rect, float labelSize) {
    // The label is a child of the button's object and fills the same rect; "resumeButton" gets a
    // child "resumeButtonLabel".
    auto& b = addIconButton(scene, parent, name, "button", rect);
    addText(scene.create(name + "Label", &b.object()), label, rect, labelSize);
    return b;
}

engine::Button& addIconButton(engine::Scene& scene, engine::SceneObject& parent, const std::string& name,
                              const std::string& picture, engine::Rect rect) {
    auto& object = scene.create(name, &parent);
    addImage(object, picture, rect);
    auto& b = object.addComponent<engine::Button>();
    // Picture and button each hold a rect, so moving a button later means changing both, and the
    // label's too.
    b.rect = rect;
    return b;
}

}  // namespace scenes
