#pragma once
// What the front end draws and in which order, read from the engine after a frame.
//
// Sprites: the running SpriteRenderers of the persistent objects and the current scene whose
// `visible` flag is set, lowest sortingOrder first, ties in creation order.
// User interface: the running Text and Image elements, over the sprites, in creation order; a
// higher `layer` lifts an element over every element of a lower layer.
// "Running" means enabled and on an object that is active in the hierarchy, so a panel is shown or
// hidden just by its object's active flag.
#include <vector>

#include "engine/Camera.h"
#include "engine/Engine.h"
#include "engine/UI.h"
#include "platform/sdl/Canvas.h"

namespace platform::sdl {

// The camera the scene is seen through: the first running one; a default camera when there is none.
struct View {
    engine::Vec2 center{0, 3.6f};
    float viewHeight = 14.4f;
    engine::Color background{0.55f, 0.8f, 0.95f, 1};

    // Canvas pixels per world unit.
    float pixelsPerUnit() const { return kCanvasHeight / viewHeight; }
    Point worldToCanvas(engine::Vec2 world) const {
        const float k = pixelsPerUnit();
        return {kCanvasWidth / 2 + (world.x - center.x) * k, kCanvasHeight / 2 - (world.y - center.y) * k};
    }
};
View currentView(const engine::Engine& engine);

std::vector<engine::SpriteRenderer*> spritesInDrawOrder(const engine::Engine& engine);
// Every running element (Text, Image and Button), bottom first.
std::vector<engine::UIElement*> elementsInDrawOrder(const engine::Engine& engine);
// The topmost running, interactable button whose rectangle holds the canvas point, if any.
engine::Button* buttonAt(const engine::Engine& engine, Point canvas);

// How a button shows on the elements of its object and of the objects below it: darker while held
// down, dimmed while it cannot be pressed.
struct ButtonLook {
    float brightness = 1;  // multiplies red, green and blue
    float opacity = 1;     // multiplies alpha
    float drop = 0;        // canvas pixels it sinks by while held
};
ButtonLook buttonLookOf(const engine::SceneObject& object);

}  // namespace platform::sdl
