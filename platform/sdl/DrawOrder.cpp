/*
 * Picks the camera, sprites and interface elements to draw from the engine's current components,
 * and finds the button under a point. buttonAt walks the drawing order backwards, so clicks agree
 * with what is seen on top. The lists hold plain pointers that own nothing, so they must not
 * outlive the components.
 */
#include "platform/sdl/DrawOrder.h"

#include <algorithm>

#include "engine/SceneObject.h"

namespace platform::sdl {

View currentView(const engine::Engine& engine) {
    View view;
    for (engine::Camera* camera : engine.findAll<engine::Camera>()) {
        if (!camera->running()) continue;
        view.center = camera->center;
        // A height of 0 or less keeps the default, because pixelsPerUnit divides by it. The
        // default 14.4 gives 720 / 14.4 = 50 canvas pixels per unit.
        if (camera->viewHeight > 0) view.viewHeight = camera->viewHeight;
        view.background = camera->background;
        break;
    }
    return view;
}

std::vector<engine::SpriteRenderer*> spritesInDrawOrder(const engine::Engine& engine) {
    std::vector<engine::SpriteRenderer*> sprites;
    for (engine::SpriteRenderer* s : engine.findAll<engine::SpriteRenderer>())
        if (s->visible && s->running()) sprites.push_back(s);
    // findAll lists components in creation order, so a stable sort keeps it among equal orders.
    std::stable_sort(sprites.begin(), sprites.end(),
                     [](const auto* a, const auto* b) { return a->sortingOrder < b->sortingOrder; });
    return sprites;
}

std::vector<engine::UIElement*> elementsInDrawOrder(const engine::Engine& engine) {
    std::vector<engine::UIElement*> elements;
    for (engine::UIElement* e : engine.findAll<engine::UIElement>())
        if (e->running()) elements.push_back(e);
    std::stable_sort(elements.begin(), elements.end(),
                     [](const auto* a, const auto* b) { return a->layer < b->layer; });
    return elements;
}

engine::Button* buttonAt(const engine::Engine& engine, Point canvas) {
    const auto elements = elementsInDrawOrder(engine);
    for (auto it = elements.rbegin(); it != elements.rend(); ++it) {
        auto* button = dynamic_cast<engine::Button*>(*it);
        // A button that cannot be pressed is passed over and the search goes on below it. Elements
        // of other types do not stop it either.
        if (button && button->interactable && button->rect.contains(canvas.x, canvas.y)) return button;
    }
    return nullptr;
}

ButtonLook buttonLookOf(const engine::SceneObject& object) {
    // The walk starts at the object itself and goes up through its parents, so a label inside a
    // button darkens and sinks with it. The nearest enabled button decides.
    for (const engine::SceneObject* o = &object; o; o = o->parent()) {
        const auto* button = o->getComponent<engine::Button>();
        if (!button || !button->enabled()) continue;
        // Tested before pressed, so a button that is locked while held down looks dimmed, not
        // sunk.
        if (!button->interactable) return {0.6f, 0.6f, 0};
        if (button->pressed) return {0.72f, 1.f, 3.f};
        return {};
    }
    return {};
}

}  // namespace platform::sdl
