#pragma once
// Small helpers for building scene content: objects with a sprite, an animation, a UI element.
#include <string>

#include "engine/Animation.h"
#include "engine/Scene.h"
#include "engine/Sprite.h"
#include "engine/UI.h"

namespace scenes {

engine::SpriteRenderer& addSprite(engine::SceneObject& object, std::string picture, engine::Vec2 size,
                                  int sortingOrder);
// An animation player with one looping state that it starts with.
engine::AnimationPlayer& addLoop(engine::SceneObject& object, std::string state, std::string picture,
                                 int frames, float frameRate);
engine::Text& addText(engine::SceneObject& object, std::string text, engine::Rect rect, float fontSize);
engine::Image& addImage(engine::SceneObject& object, std::string picture, engine::Rect rect);
// A child of `parent` with the button picture, a button and its label in a child "<name>Label".
engine::Button& addButton(engine::Scene& scene, engine::SceneObject& parent, const std::string& name,
                          const std::string& label, engine::Rect rect, float labelSize);
// A child of `parent` whose picture is the whole button.
engine::Button& addIconButton(engine::Scene& scene, engine::SceneObject& parent, const std::string& name,
                              const std::string& picture, engine::Rect rect);

}  // namespace scenes
