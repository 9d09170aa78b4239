#pragma once
// The consent form of our simulated consent module as the window shows it: a panel over the game
// with "Aceptar" and "Rechazar", up while the module waits for the player's answer. While it is up
// it takes every click and touch; either button answers the form.
#include <memory>

#include "engine/Engine.h"
#include "platform/sdl/Canvas.h"
#include "platform/sdl/Renderer.h"

namespace platform::sim {
class SimConsentModule;
}

namespace platform::sdl {

class ConsentPanel {
  public:
    static constexpr engine::Rect kPanel{340, 150, 600, 420};
    static constexpr engine::Rect kAccept{370, 450, 240, 80};
    static constexpr engine::Rect kDecline{670, 450, 240, 80};

    // The engine's consent module when it is our simulated one and its form is up.
    static std::shared_ptr<sim::SimConsentModule> showing(const engine::Engine& engine);
    static void draw(Renderer& renderer, const CanvasMapping& m);
    // A click or tap at a canvas point while the form is up: a button answers the form. Returns
    // whether the form was up (the click is then the form's, whatever it hit).
    static bool click(const engine::Engine& engine, Point canvas);
};

}  // namespace platform::sdl
