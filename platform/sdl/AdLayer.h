#pragma once
// The simulated ad network in the window: loaded banners as full-width strips at the top or the
// bottom of the canvas, and the full-screen ad being shown as an overlay "Publicidad" above
// everything, with its countdown and a close mark. While the overlay is up it takes the player's
// clicks and Escape: a click on the close mark or Escape closes the ad when it may be closed.
#include <SDL.h>

#include "platform/sdl/Canvas.h"
#include "platform/sim/SimAdNetwork.h"

namespace platform::sdl {

class Renderer;

// The close mark of the overlay, on the canvas.
inline constexpr SDL_FRect kAdCloseMark{1170, 24, 84, 84};

// Draws the banners and the overlay after everything else (the renderer calls it).
void drawAdLayer(Renderer& renderer, const sim::SimAdNetwork& network, const CanvasMapping& mapping);

// Offers a window event to the overlay; true when the overlay took it (the game must not see it).
bool adLayerTakes(sim::SimAdNetwork& network, const SDL_Event& event, const CanvasMapping& mapping);

}  // namespace platform::sdl
