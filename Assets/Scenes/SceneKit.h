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
// Texts on the light panels are dark; texts over the scene and on buttons are light with an outline.
inline constexpr engine::Color kInk{0.22f, 0.12f, 0.3f, 1};

// A panel: an object `name` with the panel picture over `rect` and its title, in ink, in a child
// "<name>Title" along the top. It starts hidden.
engine::SceneObject& addPanel(engine::Scene& scene, const std::string& name, engine::Rect rect,
                              const std::string& title, float titleSize);
// A hidden object `name` that shades the whole canvas with `color`.
engine::SceneObject& addShade(engine::Scene& scene, const std::string& name, engine::Color color);
// The hidden loading overlay: the shade "loadingBG" and over it "loading", the turning picture with
// its text "Cargando…".
struct LoadingOverlay {
    engine::SceneObject& shade;
    engine::SceneObject& spinner;
};
LoadingOverlay addLoadingOverlay(engine::Scene& scene);
// A child of `parent` with the button picture, a button and its label in a child "<name>Label".
engine::Button& addButton(engine::Scene& scene, engine::SceneObject& parent, const std::string& name,
                          const std::string& label, engine::Rect rect, float labelSize);
// A child of `parent` whose picture is the whole button.
engine::Button& addIconButton(engine::Scene& scene, engine::SceneObject& parent, const std::string& name,
                              const std::string& picture, engine::Rect rect);

}  // namespace scenes
